// The sd-bus calls of the GNOME desktop, looked up when a run looks for GNOME Shell: runs on
// other desktops never load libsystemd.
#pragma once

#include <systemd/sd-bus.h>

// The calls looked up, without their sd_bus_ prefix.
#define SD_BUS_CALLS(CALL)                                                                         \
    CALL(open_user)                                                                                \
    CALL(get_fd)                                                                                   \
    CALL(set_method_call_timeout)                                                                  \
    CALL(call_method)                                                                              \
    CALL(call_method_async)                                                                        \
    CALL(match_signal_async)                                                                       \
    CALL(process)                                                                                  \
    CALL(wait)                                                                                     \
    CALL(message_is_method_error)                                                                  \
    CALL(message_enter_container)                                                                  \
    CALL(message_read)                                                                             \
    CALL(message_skip)                                                                             \
    CALL(message_exit_container)                                                                   \
    CALL(message_get_sender)                                                                       \
    CALL(message_ref)                                                                              \
    CALL(message_unref)                                                                            \
    CALL(message_get_errno)                                                                        \
    CALL(error_free)                                                                               \
    CALL(flush_close_unref)

struct SdBusCalls {
#define SD_BUS_CALL_FIELD(name) decltype(&sd_bus_##name) name;
    SD_BUS_CALLS(SD_BUS_CALL_FIELD)
#undef SD_BUS_CALL_FIELD
};

extern SdBusCalls sdBus;

// Loads libsystemd and looks up every call; false when it or a call is missing. It stays loaded
// until the process ends.
bool LoadSdBus();
