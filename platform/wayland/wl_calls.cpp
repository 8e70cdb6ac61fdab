// libwayland-client, looked up when a run first tries a compositor, as libxcb is when it
// chooses X11: a run on X11 then never loads it or libffi. The calls that this program and its
// generated protocol code make are defined here and forwarded, and the core protocol's
// interfaces that they name are defined here too.
#include <dlfcn.h>

#include <cstdarg>
#include <cstring>

#include <wayland-client.h>

#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/wl_call_names.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

struct WaylandCalls {
#define WL_CALL_FIELD(name) decltype(&wl_##name) name;
    WL_CALLS(WL_CALL_FIELD)
#undef WL_CALL_FIELD
};

WaylandCalls calls;
void* library;

template <typename Call> bool Find(const char* name, Call* call) {
    *call = reinterpret_cast<Call>(dlsym(library, name));
    return *call != nullptr;
}

bool Load() {
    if (library)
        return true;
    library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
#define WL_FIND(name) &&Find("wl_" #name, &calls.name)
    if (library WL_CALLS(WL_FIND))
        return true;
#undef WL_FIND
    if (library)
        dlclose(library);
    library = nullptr;
    return false;
}

// Not const: a message names its types through a pointer to non-const.
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_interface* kRegistryType[] = {&wl_registry_interface};
const wl_message kDisplayRequests[] = {{"sync", "n", kNoTypes},
                                       {"get_registry", "n", kRegistryType}};
const wl_message kRegistryRequests[] = {{"bind", "usun", kNoTypes}};
const wl_message kRegistryEvents[] = {{"global", "usu", kNoTypes},
                                      {"global_remove", "u", kNoTypes}};

} // namespace

// The library makes the display and its callbacks with interfaces of its own: of the display
// only get_registry's signature is read here. The registry's messages are read by the library.
// The others are named as the types of arguments, of objects that appquit never binds; the
// library compares them by name.
const wl_interface wl_display_interface = {"wl_display", 1, 2, kDisplayRequests, 0, nullptr};
const wl_interface wl_registry_interface = {"wl_registry",     1, 1,
                                            kRegistryRequests, 2, kRegistryEvents};
const wl_interface wl_output_interface = {"wl_output", 1, 0, nullptr, 0, nullptr};
const wl_interface wl_seat_interface = {"wl_seat", 1, 0, nullptr, 0, nullptr};
const wl_interface wl_surface_interface = {"wl_surface", 1, 0, nullptr, 0, nullptr};

namespace {

// The interfaces whose requests are sent, for their signatures.
const wl_interface* const kInterfaces[] = {
    &wl_display_interface,
    &wl_registry_interface,
    &zwlr_foreign_toplevel_manager_v1_interface,
    &zwlr_foreign_toplevel_handle_v1_interface,
    &org_kde_plasma_window_management_interface,
    &org_kde_plasma_window_interface,
};

const wl_message* Request(wl_proxy* proxy, uint32_t opcode) {
    const char* name = calls.proxy_get_class(proxy);
    for (const wl_interface* interface : kInterfaces)
        if (!std::strcmp(interface->name, name))
            return opcode < static_cast<uint32_t>(interface->method_count)
                       ? &interface->methods[opcode]
                       : nullptr;
    return nullptr;
}

} // namespace

extern "C" {

wl_display* wl_display_connect(const char* name) {
    return Load() ? calls.display_connect(name) : nullptr;
}

// The library stays loaded until the process ends: unmapping it and libffi took a short run
// longer than the rest of its own work.
void wl_display_disconnect(wl_display* display) {
    calls.display_disconnect(display);
}

int wl_display_get_fd(wl_display* display) {
    return calls.display_get_fd(display);
}

int wl_display_flush(wl_display* display) {
    return calls.display_flush(display);
}

int wl_display_roundtrip(wl_display* display) {
    return calls.display_roundtrip(display);
}

// The generated requests pass their arguments as the library's variadic call takes them, which
// cannot be forwarded as they are: they are read by the request's signature, as the library
// itself reads them, into the array its other call takes.
wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface,
                                 uint32_t version, uint32_t flags, ...) {
    const wl_message* request = Request(proxy, opcode);
    if (!request)
        return nullptr;
    wl_argument args[20];
    int count = 0;
    va_list list;
    va_start(list, flags);
    for (const char* type = request->signature; *type && count < 20; ++type) {
        switch (*type) {
        case 'i':
        case 'h':
            args[count++].i = va_arg(list, int32_t);
            break;
        case 'u':
            args[count++].u = va_arg(list, uint32_t);
            break;
        case 'f':
            args[count++].f = va_arg(list, wl_fixed_t);
            break;
        case 's':
            args[count++].s = va_arg(list, const char*);
            break;
        case 'o':
        case 'n':
            args[count++].o = va_arg(list, wl_object*);
            break;
        case 'a':
            args[count++].a = va_arg(list, wl_array*);
            break;
        default: // '?' (may be null) and the version a request came in
            break;
        }
    }
    va_end(list);
    return calls.proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
    return calls.proxy_add_listener(proxy, implementation, data);
}

uint32_t wl_proxy_get_version(wl_proxy* proxy) {
    return calls.proxy_get_version(proxy);
}

const char* wl_proxy_get_class(wl_proxy* proxy) {
    return calls.proxy_get_class(proxy);
}

void wl_proxy_set_user_data(wl_proxy* proxy, void* data) {
    calls.proxy_set_user_data(proxy, data);
}

void* wl_proxy_get_user_data(wl_proxy* proxy) {
    return calls.proxy_get_user_data(proxy);
}

void wl_proxy_destroy(wl_proxy* proxy) {
    calls.proxy_destroy(proxy);
}

} // extern "C"
