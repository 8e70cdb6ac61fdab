// The sd-bus calls of the GNOME desktop, looked up when a run looks for GNOME Shell: runs on
// other desktops never load libsystemd.
#pragma once

#include <systemd/sd-bus.h>

#include "platform/gnome/sd_bus_call_names.h"

struct SdBusCalls {
#define SD_BUS_CALL_FIELD(name) decltype(&sd_bus_##name) name;
    SD_BUS_CALLS(SD_BUS_CALL_FIELD)
#undef SD_BUS_CALL_FIELD
};

extern SdBusCalls sdBus;

// Loads libsystemd and looks up every call; false when it or a call is missing. It stays loaded
// until the process ends.
bool LoadSdBus();
