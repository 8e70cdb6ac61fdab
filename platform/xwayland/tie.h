// How the toplevels of a Wayland desktop are tied to the windows of its Xwayland, apart from any
// connection so that it can be tested alone (xwayland.cpp does the reading).
#pragma once

#include <cstddef>

#include "platform/desktop.h"

// A toplevel that stands for X windows: the one it is tied to, or none when that is unsure.
struct XwaylandTie {
    HWND toplevel;
    HWND window;
};

// Whether a toplevel's title is an X window's, as the compositor shows it: KWin tells windows of
// one caption apart with " <2>", " <3>", ..., each followed by a left-to-right mark.
bool SameTitle(const char* toplevel, const char* window);

// Keeps, in order, the toplevels that a taskbar shows: one whose client the desktop knows to be
// native is kept as it is; one whose X window the desktop names is tied to it; any other of a
// title that as many X windows have is tied to one of them in order. A tied toplevel is left out
// when its X window is not shown (a dock, a window off the taskbar), and takes what the X window
// tells of the run's hosts. A toplevel not shown is kept only when so tied to a shown window. Any
// other toplevel of an X window's title, or of an X client, is tied unsurely. Returns the number
// kept; the ties go to ties, their number to tieCount.
ULONG TieToplevels(const DesktopWindow* toplevels, ULONG count, const DesktopWindow* windows,
                   ULONG windowCount, DesktopWindow* kept, XwaylandTie* ties, ULONG* tieCount);

// Marks native each toplevel of unknown client whose process the desktop names (KWin) when no X
// client has that process: clients are the processes of every X client as the server knows them
// (X-Resource), windows carry their client's in pid, which every one must have, and the process
// the window names (_NET_WM_PID, which a desktop may report instead, and which a sandboxed client
// gives from its own process namespace) in namedPid. An X client whose window the server's list
// does not hold yet is still one: its toplevel is not marked.
void MarkNativeByProcess(DesktopWindow* toplevels, ULONG count, const DesktopWindow* windows,
                         ULONG windowCount, const uint32_t* clients, ULONG clientCount);

// "/tmp/.X11-unix/XN" of a local DISPLAY (":N", ":N.S", "unix:N"); false for any other.
bool SocketPathOf(const char* display, char* path, size_t size);

// A socket of an X display, as a line of /proc/net/unix names it ("Num: RefCount Protocol Flags
// Type St Inode Path"), by its path or its abstract name: a listener (flag __SO_ACCEPTCON), or the
// server's end of a client's connection (state 03), which carries the path it was accepted on.
struct XSocket {
    unsigned long inode;
    unsigned long display;
    bool connected;
    bool listening;
};
bool XSocketOf(const char* line, size_t length, XSocket* socket);

// The X display that an Xwayland command line (its arguments, each ending in a NUL) serves, one
// of the numbers given (any, when none is given), and the -auth file it was started with (""
// without one).
bool XwaylandServes(const char* arguments, size_t length, const unsigned long* displays,
                    size_t displayCount, unsigned long* display, char* auth, size_t authSize);
