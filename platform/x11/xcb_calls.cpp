// The lookup behind xcb_calls.h, and the note that tells packagers of it.
#include "platform/x11/xcb_calls.h"

#include "platform/loaded_library.h"

// Opens libxcb at run time and fills one shared table of function pointers, which may be called
// through only once LoadXcb has returned true.
XcbCalls xcb;

namespace {

// libxcb is required, as every X desktop needs it.
APPQUIT_DLOPEN_NOTE(kDlopenNote,
                    "[{\"feature\":\"x11\",\"description\":\"X windows, on X11 and through "
                    "Xwayland\",\"priority\":\"required\",\"soname\":[\"libxcb.so.1\"]}]");

bool FindAll(void* library) {
#define XCB_FIND(name) &&FindCall(library, "xcb_" #name, &xcb.name)
    return true XCB_CALLS(XCB_FIND);
#undef XCB_FIND
}

} // namespace

bool LoadXcb() {
    static void* library;
    return LoadCalls("libxcb.so.1", &library, FindAll);
}
