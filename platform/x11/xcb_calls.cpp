// The lookup behind xcb_calls.h, and the note that tells packagers of it.
#include "platform/x11/xcb_calls.h"

#include <dlfcn.h>

#include <cstdint>

XcbCalls xcb;

namespace {

// The ELF note of the dlopen metadata that systemd specifies, which Debian's dh_dlopenlibdeps
// (and other distributions' tools) read: libxcb is required, as every X desktop needs it.
#define APPQUIT_DLOPEN_JSON                                                                        \
    "[{\"feature\":\"x11\",\"description\":\"X windows, on X11 and through Xwayland\","            \
    "\"priority\":\"required\",\"soname\":[\"libxcb.so.1\"]}]"

struct DlopenNote {
    uint32_t nameSize, descriptionSize, type;
    char name[4];
    char description[sizeof APPQUIT_DLOPEN_JSON]; // the struct pads it to 4 bytes
};

__attribute__((used, section(".note.dlopen"), aligned(4))) const DlopenNote kDlopenNote = {
    4, sizeof kDlopenNote.description, 0x407c0c0a, "FDO", APPQUIT_DLOPEN_JSON};

void* library;

template <typename Call> bool Find(const char* name, Call* call) {
    *call = reinterpret_cast<Call>(dlsym(library, name));
    return *call != nullptr;
}

} // namespace

bool LoadXcb() {
    if (!library)
        library = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
#define XCB_FIND(name) &&Find("xcb_" #name, &xcb.name)
    bool loaded = library XCB_CALLS(XCB_FIND);
#undef XCB_FIND
    if (!loaded && library) {
        dlclose(library);
        library = nullptr;
    }
    return loaded;
}
