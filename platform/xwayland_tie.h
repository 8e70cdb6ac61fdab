// How the toplevels of a Wayland desktop are tied to the windows of its Xwayland, apart from any
// connection so that it can be tested alone (xwayland.cpp does the reading).
#pragma once

#include <cstddef>

#include "platform/platform.h"

// A toplevel that stands for X windows: the one it is tied to, or none when its title is shared
// unsurely.
struct XwaylandTie {
    HWND toplevel;
    HWND window;
    char title[sizeof(SWCNTRL::szSwtitle)];
};

// Whether a toplevel's title is an X window's, as the compositor shows it: KWin tells windows of
// one caption apart with " <2>", " <3>", ..., each followed by a left-to-right mark.
bool SameTitle(const char* toplevel, const char* window);

// Keeps, in order, the toplevels that a taskbar shows: a toplevel of a title that as many X
// windows have is tied to one of them in order, and left out when that one is not shown (a
// dock, a window off the taskbar, the run's own). A toplevel marked SWL_INVISIBLE is kept only
// when so tied to a shown window. Any other toplevel of an X window's title is tied unsurely.
// Returns the number kept; the ties go to ties, their number to tieCount.
ULONG TieToplevels(const SWBLOCK* toplevels, ULONG count, const SWBLOCK* windows, ULONG windowCount,
                   SWBLOCK* kept, XwaylandTie* ties, ULONG* tieCount);

// "/tmp/.X11-unix/XN" of a local DISPLAY (":N", ":N.S", "unix:N"); false for any other.
bool SocketPathOf(const char* display, char* path, size_t size);

// Whether a line of /proc/net/unix is a connected socket (state 03) of that path, abstract or
// not: the server's end of a client's connection carries the path it was accepted on.
bool ConnectedOn(const char* line, size_t length, const char* path, size_t pathLength);
