// Private Wayland compositors for the integration tests: headless sway, run as an unprivileged
// user since sway refuses root, and a bare server that offers no globals at all.
#pragma once

#include <sys/types.h>

#include <string>

struct WaylandSession {
    pid_t compositor = 0;
    std::string dir;      // its private XDG_RUNTIME_DIR, config and log
    std::string socket;   // the absolute path of its Wayland socket
    std::string xDisplay; // ":N" of sway's Xwayland, when started with one
};

// Starts headless sway and waits until it offers the toplevel list; with xwayland, X clients
// can then join through session->xDisplay. Empty error when it worked.
std::string StartSway(WaylandSession* session, bool xwayland);
// Starts a Wayland server that offers no globals, and waits until it answers.
std::string StartBareCompositor(WaylandSession* session);
void StopWaylandSession(WaylandSession* session);

// Whether the compositor at socket answers a round trip and whether it offers the toplevel list.
enum CompositorState { kUnreachable, kWithoutToplevelList, kWithToplevelList };
CompositorState ProbeCompositor(const std::string& socket);
