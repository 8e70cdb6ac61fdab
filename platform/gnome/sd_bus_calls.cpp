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
    bool loaded = library && Find("sd_bus_open_user", &sdBus.open_user) &&
                  Find("sd_bus_get_fd", &sdBus.get_fd) &&
                  Find("sd_bus_set_method_call_timeout", &sdBus.set_method_call_timeout) &&
                  Find("sd_bus_call_method", &sdBus.call_method) &&
                  Find("sd_bus_message_enter_container", &sdBus.message_enter_container) &&
                  Find("sd_bus_message_exit_container", &sdBus.message_exit_container) &&
                  Find("sd_bus_message_read", &sdBus.message_read) &&
                  Find("sd_bus_message_get_sender", &sdBus.message_get_sender) &&
                  Find("sd_bus_message_unref", &sdBus.message_unref) &&
                  Find("sd_bus_error_free", &sdBus.error_free) &&
                  Find("sd_bus_flush_close_unref", &sdBus.flush_close_unref);
    if (!loaded)
        UnloadSdBus();
    return loaded;
}

void UnloadSdBus() {
    if (library)
        dlclose(library);
    library = nullptr;
    sdBus = SdBusCalls{};
}
