// The X programs of a Wayland desktop, which its compositor lists as toplevels of its own.
#pragma once

#include "platform/desktop.h"

// The desktop, its Xwayland's windows tied to the toplevels that stand for them; the X11 desktop
// and null as they are.
const Desktop* WithXwayland(const Desktop* desktop);

// Whether the X display named (DISPLAY's), which the X11 desktop is connected to, is a Wayland
// compositor's Xwayland, as the process that serves that connection says: Xwayland itself, or a
// compositor that made its sockets for an Xwayland whose command line names the display.
bool ServedByXwayland(const char* display);
