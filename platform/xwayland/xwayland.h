// The X programs of a Wayland desktop, which its compositor lists as toplevels of its own.
#pragma once

#include "platform/desktop.h"

// The desktop, its Xwayland's windows tied to the toplevels that stand for them; the X11 desktop
// and null as they are.
const Desktop* WithXwayland(const Desktop* desktop);
