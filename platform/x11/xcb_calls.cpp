// The lookup behind xcb_calls.h.
#include "platform/x11/xcb_calls.h"

#include <dlfcn.h>

// Opens libxcb at run time and fills one shared table of function pointers, which may be called
// through only once LoadXcb has returned true.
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
#define XCB_FIND(name) &&Find(library, "xcb_" #name, &xcb.name)
    // Expands to library && Find(...) && Find(...), so without a handle nothing is looked up, and
    // the first missing call ends the chain with the later fields untouched.
    bool loaded = library XCB_CALLS(XCB_FIND);
#undef XCB_FIND
    if (!loaded && library) {
        dlclose(library);
        // Lets a later LoadXcb open the library again instead of using a closed handle.
        library = nullptr;
    }
    return loaded;
}
