// The sd-bus calls of the GNOME desktop, looked up when a run looks for GNOME Shell: runs on
// other desktops never load libsystemd.
#pragma once

#include <systemd/sd-bus.h>

struct SdBusCalls {
    decltype(&sd_bus_open_user) open_user;
    decltype(&sd_bus_get_fd) get_fd;
    decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout;
    decltype(&sd_bus_call_method) call_method;
    decltype(&sd_bus_message_enter_container) message_enter_container;
    decltype(&sd_bus_message_exit_container) message_exit_container;
    decltype(&sd_bus_message_read) message_read;
    decltype(&sd_bus_message_get_sender) message_get_sender;
    decltype(&sd_bus_message_unref) message_unref;
    decltype(&sd_bus_error_free) error_free;
    decltype(&sd_bus_flush_close_unref) flush_close_unref;
};

extern SdBusCalls sdBus;

// Loads libsystemd and looks up every call; false when it or a call is missing.
bool LoadSdBus();
// Lets it go again, once the bus connection is closed.
void UnloadSdBus();
