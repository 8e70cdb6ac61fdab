// The lookup behind sd_bus_calls.h, and the note that tells packagers of it.
#include "platform/gnome/sd_bus_calls.h"

#include "platform/loaded_library.h"

SdBusCalls sdBus;

namespace {

// libsystemd is recommended, for GNOME only.
APPQUIT_DLOPEN_NOTE(kDlopenNote,
                    "[{\"feature\":\"gnome\",\"description\":\"GNOME Shell's windows, over D-Bus\","
                    "\"priority\":\"recommended\",\"soname\":[\"libsystemd.so.0\"]}]");

bool FindAll(void* library) {
#define SD_BUS_FIND(name) &&FindCall(library, "sd_bus_" #name, &sdBus.name)
    return true SD_BUS_CALLS(SD_BUS_FIND);
#undef SD_BUS_FIND
}

} // namespace

bool LoadSdBus() {
    static void* library;
    return LoadCalls("libsystemd.so.0", &library, FindAll);
}
