// The lookup behind sd_bus_calls.h.
#include "platform/gnome/sd_bus_calls.h"

#include <dlfcn.h>

SdBusCalls sdBus;

namespace {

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
    // Expands to library && Find(...) && ..., so a null library or the first missing call ends the
    // chain and leaves the later fields of sdBus as they were.
    bool loaded = library SD_BUS_CALLS(SD_BUS_FIND);
#undef SD_BUS_FIND
    if (!loaded && library) {
        dlclose(library);
        // With the handle null again, a later call retries dlopen.
        library = nullptr;
    }
    return loaded;
}
