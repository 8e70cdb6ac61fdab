// The rules that keep a run safe, in one place for every desktop: which windows are tasks and
// how each request goes. Pure code over what the desktops gather; they only carry out what it
// decides, so that every rule is a row of a unit table.
#pragma once

#include <cstdint>

#include "platform/desktop.h"
#include "platform/run_hosts.h"

// A window type as a taskbar tells them apart (EWMH _NET_WM_WINDOW_TYPE).
enum WindowType {
    kTypeUnknown,  // a type this layer does not know: the next one listed decides
    kTypeNormal,   // normal, dialog, utility: shown
    kTypeNotShown, // desktop, dock, toolbar, menu, splash, notification, ...
};

// What an X server tells of a client window.
struct XWindowFacts {
    const WindowType* types; // in the order the window lists them
    int typeCount;
    bool skipsTaskbar;     // _NET_WM_STATE_SKIP_TASKBAR
    bool dialogOfAClient;  // WM_TRANSIENT_FOR names another client window
    bool holdsRun;         // WINDOWID's window, or one that contains it
    uint32_t pid;          // _NET_WM_PID, 0 without
    bool ofAnotherMachine; // WM_CLIENT_MACHINE names another machine: its pid is not ours
};

// Whether the X window is one a taskbar shows: a dialog of another client window is that
// window's task, as Plasma's and LXQt's taskbars and the Wayland desktops show it.
bool XWindowIsTask(const XWindowFacts& window);

// What a Wayland window list tells of a toplevel, as a taskbar reads it.
struct ToplevelTaskFacts {
    bool skipsTaskbar; // KDE Plasma's state: KWin's own windows (its desktop, its panels)
    bool uncloseable;  // KDE Plasma's state: no close button (also an X window without one)
    bool hasParent;    // a dialog, whose parent is the task
};

enum ToplevelShown {
    kToplevelTask,
    kToplevelNoTask,
    kToplevelTaskIfXShowsIt, // only as an Xwayland window that a taskbar shows
};

// Whether the toplevel is a task, as Plasma's taskbar and those of wlroots desktops show them.
ToplevelShown ToplevelIsTask(const ToplevelTaskFacts& toplevel);

// Which of the run's hosts the X window belongs to. WINDOWID is inherited by whatever a terminal
// starts, another terminal among them: it names the run's window only where that window is of a
// host process, or of no process known.
RunHostMark XWindowRunHost(const XWindowFacts& window, const RunHosts& hosts);

// The same for a window whose process the desktop names (0: unknown).
RunHostMark ProcessRunHost(uint32_t pid, const RunHosts& hosts);

// Whether a window whose desktop names no process (the wlroots list) is of the kind of program
// that hosts the run: its app id, or the last part of a dotted one, is a host's name, whatever
// the case ("foot", "Alacritty", "org.kde.konsole"), or that name and "client" (the windows of a
// foot server, which runs the shells of footclient's windows).
bool OfRunHostKind(const char* appId, const RunHostKinds& kinds);

// A toplevel as another list of the same compositor names its process (phoc's pidfds, for the
// toplevels of its ext list): its app id (null: none) and its process (0: not named).
struct NamedToplevel {
    const char* appId;
    uint32_t pid;
};

// The process of the wlroots list's toplevels of an app id, of which that list holds count: the
// one that every toplevel of that app id in the other list names, where it holds as many of them
// (the two lists name no common id, so only a whole app id is sure); 0 where it is not.
uint32_t ProcessOfAppId(const char* appId, ULONG count, const NamedToplevel* named,
                        ULONG namedCount);

// Leaves out of the list the windows that host the run, keeping the order; the number kept. Of a
// host process's windows, the one that holds the run goes where one does, else its only one.
// One process may serve many windows (gnome-terminal, xfce4-terminal, Emacs): where none of them
// is known to hold the run, all go, and are copied to unsure (room for count), their number to
// *unsureCount, so that the run can say so. So do the windows of the hosts' kind where the
// desktop names no process: any of them may be the run's own.
ULONG LeaveOutRunHosts(DesktopWindow* windows, ULONG count, DesktopWindow* unsure,
                       ULONG* unsureCount);

// What the run knows of the X clients of a Wayland desktop's Xwayland.
enum XView {
    kNoXClient, // none is connected: every toplevel is a native one
    kXRead,     // their windows were read
    kXUnread,   // some are connected, but their server could not be read
};

enum Knowledge { kNotKnown, kKnownNo, kKnownYes };

// A toplevel of a Wayland desktop, as far as a request needs it.
struct ToplevelFacts {
    Identity identity;
    HWND xWindow; // the X window it is tied to for sure, 0 when none is
};

enum RequestWay {
    kThroughX,          // to the tied X window, as on X11
    kThroughCompositor, // the compositor's own request
    kRefused,           // not sent: ERR_NOT_ACCEPTED
    kNeedsProtocols,    // ask again once everyXTakesQuit is known
};

// How a request to a toplevel goes. A compositor kills an X client that does not take
// WM_DELETE_WINDOW when asked to close its window, so it is asked only where no such client can
// be behind the toplevel. everyXTakesQuit: whether every X window read lists WM_DELETE_WINDOW;
// asked for only when the answer depends on it.
RequestWay WayOfRequest(const ToplevelFacts& toplevel, DesktopRequest request, XView view,
                        Knowledge everyXTakesQuit);

// Who listens on an X display, as the kernel names the process at the other end of a connection
// to it, and what /proc tells of it and of the compositor (0 or "" where unknown).
struct XListenerFacts {
    uint32_t listener;
    const char* command; // the listener's command name, as /proc/PID/comm gives it
    uint32_t listenerParent;
    uint32_t compositor;
    uint32_t compositorParent;
};

// Whether the X display is the compositor's own: it listens there itself (it makes the X sockets
// and hands them to its Xwayland), or the kwin_wayland_wrapper that started it does (KWin 6), or
// an Xwayland that the compositor started does. Any other X server, an Xwayland started beside
// the session among them, holds none of the compositor's windows.
bool ServesCompositorsX(const XListenerFacts& facts);

// What a run could not see of its desktop, as bits.
enum Unseen : unsigned {
    kUnseenNoList = 1,        // the compositor lists windows to others only: X programs alone
    kUnseenBeyondTheList = 2, // the desktop had more windows than the task list holds
    kUnseenSilent = 4,        // a desktop that was reached did not answer in time
    kUnseenRunHosts = 8,      // windows that match were left out: one of them may host the run
};

// Whether a quit run may end saying that every window went (0) or that none matched (2): only
// when it saw the whole desktop. Otherwise windows may remain, and it ends 3.
bool QuitMayClaim(unsigned unseen);

// What Windows tells of a top-level window (win32/window_facts.h, apart from windows.h).
struct Win32WindowFacts;

// Whether a Windows window is a task: visible, unowned and no tool window, or marked as an
// application window; not the shell's own (desktop, taskbar, tray, whatever their styles say),
// and not a window that hosts the run: its console, its ancestors' windows, and a console whose
// process an ancestor started (a console belongs to its host process, conhost, which the
// console's first program starts). A window the shell cloaks counts only when the cloak means it
// is on another virtual desktop.
bool Win32WindowIsTask(const Win32WindowFacts& window, const RunHosts& hosts);

// Whether a Windows window is asked to quit: a console's window is not. Its close sends its
// programs CTRL_CLOSE_EVENT and ends them a few seconds later, whatever they answer.
bool Win32WindowTakesQuit(const Win32WindowFacts& window);
