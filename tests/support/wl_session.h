// Private Wayland compositors for the integration tests: headless sway, run as an unprivileged
// user since sway refuses root; headless KWin, which grants its window list to the programs that
// desktop entries in its private data folder name; headless GNOME Shell with appquit's extension,
// on private session and system buses; and a bare server that offers no globals.
#pragma once

#include <sys/types.h>

#include <csignal>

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
    uid_t compositorUser = 0; // the same, for a process of the test's own
    // What a client needs besides WAYLAND_DISPLAY, as NAME=VALUE (GNOME: its session bus, its
    // Xwayland's authority).
    std::vector<std::string> environment;
    std::vector<pid_t> services; // started for the compositor (GNOME's buses)
    // What ends the compositor at once: cage ends with its application, and takes a TERM for
    // nothing while that runs.
    int endSignal = SIGTERM;
};

// Starts headless sway and waits until it offers the toplevel list; with xwayland, X clients
// can then join through session->xDisplay. Empty error when it worked.
std::string StartSway(WaylandSession* session, bool xwayland);
// Start headless labwc, wayfire, cage, phoc or Mir (miral-shell, its list switched on), and wait
// until it offers the toplevel list; X clients join through session->xDisplay, where each starts
// its Xwayland for the first of them.
std::string StartLabwc(WaylandSession* session, bool xwayland);
std::string StartWayfire(WaylandSession* session, bool xwayland);
std::string StartCage(WaylandSession* session, bool xwayland);
std::string StartPhoc(WaylandSession* session, bool xwayland);
std::string StartMir(WaylandSession* session, bool xwayland);
// Starts headless KWin with desktop entries that grant its window list to appquit, to this
// process and to valgrind's tool, and waits until it offers the list to this process.
std::string StartKWin(WaylandSession* session, bool xwayland);
// KWin as Plasma 6 starts it: under kwin_wayland_wrapper, which keeps the socket and starts KWin
// anew on it when KWin ends. session->compositor is the wrapper.
std::string StartKWinUnderItsWrapper(WaylandSession* session);
// Starts headless GNOME Shell with appquit's extension enabled, and waits until the extension
// answers on the session's bus.
std::string StartGnomeShell(WaylandSession* session, bool xwayland);
// Enables or disables the extension as its user does, with gnome-extensions, and waits until
// its name on the bus comes or goes. Empty error when it worked.
std::string SwitchGnomeExtension(WaylandSession* session, bool enabled);
// Starts a private session bus listening at dir/name and adds it to the session's services; its
// address once it answers, or empty.
std::string StartBus(WaylandSession* session, const std::string& name);
// Whether the bus at address (NAME=VALUE or the address alone) has an owner for the name.
bool BusHasName(const std::string& address, const char* name);
// Starts a Wayland server that offers no globals, and waits until it answers; with titles, one
// that offers the wlroots toplevel list of those titles and restarts on a signal (see
// bare_compositor.cpp), logging to compositor.log.
std::string StartBareCompositor(WaylandSession* session,
                                const std::vector<std::string>& titles = {});
void StopWaylandSession(WaylandSession* session);

// Whether the compositor at socket answers a round trip and whether it offers this process a
// window list (the wlroots one or Plasma's).
enum CompositorState { kUnreachable, kWithoutToplevelList, kWithToplevelList };
CompositorState ProbeCompositor(const std::string& socket);
// Whether the compositor at socket offers this process the interface.
bool CompositorOffers(const std::string& socket, const char* interface);
