// The lookup behind xcb_calls.h.
#include "platform/x11/xcb_calls.h"

#include <dlfcn.h>

XcbCalls xcb;

namespace {

void* library;

template <typename Call> bool Find(void* library, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(dlsym(library, name));
    return *call != nullptr;
}

} // namespace

bool LoadXcb() {
    if (!library)
        library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    bool loaded =
        library && Find(library, "xcb_connect", &xcb.connect) &&
        Find(library, "xcb_disconnect", &xcb.disconnect) &&
        Find(library, "xcb_connection_has_error", &xcb.connection_has_error) &&
        Find(library, "xcb_get_setup", &xcb.get_setup) &&
        Find(library, "xcb_setup_roots_iterator", &xcb.setup_roots_iterator) &&
        Find(library, "xcb_screen_next", &xcb.screen_next) &&
        Find(library, "xcb_get_file_descriptor", &xcb.get_file_descriptor) &&
        Find(library, "xcb_flush", &xcb.flush) &&
        Find(library, "xcb_discard_reply", &xcb.discard_reply) &&
        Find(library, "xcb_request_check", &xcb.request_check) &&
        Find(library, "xcb_intern_atom", &xcb.intern_atom) &&
        Find(library, "xcb_intern_atom_reply", &xcb.intern_atom_reply) &&
        Find(library, "xcb_get_property", &xcb.get_property) &&
        Find(library, "xcb_get_property_reply", &xcb.get_property_reply) &&
        Find(library, "xcb_get_property_value", &xcb.get_property_value) &&
        Find(library, "xcb_get_property_value_length", &xcb.get_property_value_length) &&
        Find(library, "xcb_query_tree", &xcb.query_tree) &&
        Find(library, "xcb_query_tree_reply", &xcb.query_tree_reply) &&
        Find(library, "xcb_query_tree_children", &xcb.query_tree_children) &&
        Find(library, "xcb_query_tree_children_length", &xcb.query_tree_children_length) &&
        Find(library, "xcb_get_window_attributes", &xcb.get_window_attributes) &&
        Find(library, "xcb_get_window_attributes_reply", &xcb.get_window_attributes_reply) &&
        Find(library, "xcb_send_event_checked", &xcb.send_event_checked);
    if (!loaded)
        UnloadXcb();
    return loaded;
}

void UnloadXcb() {
    if (library)
        dlclose(library);
    library = nullptr;
    xcb = XcbCalls{};
}
