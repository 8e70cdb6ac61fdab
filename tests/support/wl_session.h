// Private Wayland compositors for the integration tests: headless sway, run as an unprivileged
// user since sway refuses root; headless KWin, which grants its window list to the programs that
// desktop entries in its private data folder name; and a bare server that offers no globals.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct WaylandSession {
    pid_t compositor = 0;
    std::string dir;      // its private XDG_RUNTIME_DIR, config and log
    std::string socket;   // the absolute path of its Wayland socket
    std::string xDisplay; // ":N" of its Xwayland, when started with one
    // What runs an X client as the compositor's user, where its Xwayland takes no other (sway);
    // empty where any user will do.
    std::vector<std::string> asCompositorUser;
};

// Starts headless sway and waits until it offers the toplevel list; with xwayland, X clients
// can then join through session->xDisplay. Empty error when it worked.
std::string StartSway(WaylandSession* session, bool xwayland);
// Starts headless KWin with desktop entries that grant its window list to appquit, to this
// process and to valgrind's tool, and waits until it offers the list to this process.
std::string StartKWin(WaylandSession* session, bool xwayland);
// Starts a Wayland server that offers no globals, and waits until it answers.
std::string StartBareCompositor(WaylandSession* session);
void StopWaylandSession(WaylandSession* session);

// Whether the compositor at socket answers a round trip and whether it offers this process a
// window list (the wlroots one or Plasma's).
enum CompositorState { kUnreachable, kWithoutToplevelList, kWithToplevelList };
CompositorState ProbeCompositor(const std::string& socket);
