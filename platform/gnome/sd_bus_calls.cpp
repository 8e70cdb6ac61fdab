// The lookup behind sd_bus_calls.h, and the note that tells packagers of it.
#include "platform/gnome/sd_bus_calls.h"

#include <dlfcn.h>

#include <cstdint>

SdBusCalls sdBus;

namespace {

// The ELF note of the dlopen metadata that systemd specifies, which Debian's dh_dlopenlibdeps
// (and other distributions' tools) read: libsystemd is recommended, for GNOME only.
#define APPQUIT_DLOPEN_JSON                                                                        \
    "[{\"feature\":\"gnome\",\"description\":\"GNOME Shell's windows, over D-Bus\","               \
    "\"priority\":\"recommended\",\"soname\":[\"libsystemd.so.0\"]}]"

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

bool LoadSdBus() {
    if (!library)
        library = dlopen("libsystemd.so.0", RTLD_LAZY | RTLD_LOCAL);
#define SD_BUS_FIND(name) &&Find("sd_bus_" #name, &sdBus.name)
    bool loaded = library SD_BUS_CALLS(SD_BUS_FIND);
#undef SD_BUS_FIND
    if (!loaded && library) {
        dlclose(library);
        library = nullptr;
    }
    return loaded;
}
