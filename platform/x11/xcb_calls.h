// The libxcb calls of the X11 desktop, looked up when the run chooses X11: a run on another
// desktop then never loads libxcb and the libraries it brings (libXau, libXdmcp, libbsd, libmd).
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "platform/x11/xcb_call_names.h"

struct XcbCalls {
#define XCB_CALL_FIELD(name) decltype(&xcb_##name) name;
    XCB_CALLS(XCB_CALL_FIELD)
#undef XCB_CALL_FIELD
};

extern XcbCalls xcb;

// Loads libxcb and looks up every call; false when it or a call is missing. It stays loaded until
// the process ends: unmapping its five libraries took a run on X11 longer than its own work.
bool LoadXcb();
