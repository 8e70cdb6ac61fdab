// What one desktop implements behind platform.h: a plain table of functions, one per desktop.
// desktop.cpp turns the table into the desktop operations; each build says which desktops it
// has and picks one when the run connects (choose_desktop.cpp, win32/win32.cpp).
#pragma once

#include "platform/platform.h"

enum DesktopRequest { kRequestSave, kRequestQuit };

// One request of a pass. A pass asks each window of the task list at most twice (save, quit).
struct PostRequest {
    HWND hwnd;
    DesktopRequest request;
};
constexpr ULONG kMaxPassRequests = 2 * SWBLOCK_MAX_ENTRIES;

// What the desktop names of a window's client.
enum Identity {
    kIdentityUnknown,
    kIdentityNative, // a native Wayland client
    kIdentityX,      // an X client (of Xwayland, on a Wayland desktop)
};

// Whether a window may host the run, as its desktop tells: its process when that is one of the
// run's hosts (0: none, or not known), and whether it holds the run's own window (WINDOWID's);
// where the desktop names no process, whether it is a window of the hosts' kind (its app id).
struct RunHostMark {
    uint32_t process;
    bool holdsRun;
    bool ofHostKind;
};

// What a desktop knows of one window. Inside platform/ the desktops gather these and the judge
// reads them; desktop.cpp hands app/ the task list as SWBLOCK entries.
struct DesktopWindow {
    HWND id; // the desktop's handle, which requests name
    char title[sizeof(SWCNTRL::szSwtitle)];
    Identity identity;
    HWND xWindow;      // an X client's X window, where the desktop names it; 0 otherwise
    uint32_t pid;      // its process as the desktop (on X, the server) knows it; 0 when unknown
    uint32_t namedPid; // the process the window names itself (_NET_WM_PID); 0 without
    bool shown;        // a taskbar shows it: false for one kept only to be judged with the others
    RunHostMark host;
};

// A desktop lists one window more than the task list holds, where it has one more: that tells the
// run that windows lay beyond what it sees; and room beside them for the windows of the run's
// hosts, which are left out after.
constexpr ULONG kRunHostRoom = 32;
constexpr ULONG kMaxListedWindows = SWBLOCK_MAX_ENTRIES + 1 + kRunHostRoom;

struct DesktopWindows {
    ULONG count;
    DesktopWindow windows[kMaxListedWindows];
};

struct Desktop {
    // True once connected and able to list windows.
    bool (*connect)();
    // Stores at most capacity entries of the task list, in its order; the number stored. A
    // broken connection stores nothing.
    ULONG (*snapshot)(DesktopWindow* windows, ULONG capacity);
    // Hands the requests of a pass to their windows, every one sent before any answer is read,
    // and stores each one's error code (0 when delivered) in codes, in order; at most
    // kMaxPassRequests. A request the desktop did not answer keeps the code it had.
    void (*post)(const PostRequest* requests, ULONG count, ULONG* codes);
    void (*disconnect)();
    // After a snapshot or post: whether the desktop is still there but did not answer, so that
    // the windows it last listed count as still there; asked again after each. Null where only
    // the answer bound tells.
    bool (*stoppedAnswering)();
    // The compositor's process, 0 when unknown or none.
    uint32_t (*process)();
    // Waits up to msec for the desktop to say that a window went (one it listed closed, its list
    // changed); the milliseconds left, 0 once all passed. Null where it says nothing of that.
    ULONG (*awaitChange)(ULONG msec);
};

// The run's desktop, connected; null when none can be reached. *unseen takes what the choice
// could not see (Unseen bits of judge.h): a list offered to others only, a desktop reached that
// did not answer.
const Desktop* ConnectDesktop(unsigned* unseen);

extern const Desktop x11Desktop;
// A Wayland compositor's window list: the wlroots one, else KDE Plasma's.
extern const Desktop waylandDesktop;
// sway, through its IPC socket.
extern const Desktop swayDesktop;
// KDE Plasma's window list only.
extern const Desktop plasmaDesktop;
// GNOME Shell's windows, through our shell extension on the session bus.
extern const Desktop gnomeDesktop;
// What the run looks for (DesktopLookFor), folded; null when it did not say.
const char* DesktopLookedFor();
// Whether the run waits for the windows it asks to go (DesktopLookFor).
bool DesktopRunWaits();
// Whether a pass of requests went out: the looks from then on are the wait's.
bool DesktopAsked();
// The windows whose titles held what the run looks for at a desktop's last list, by the
// desktop's own ids in ascending order: between two looks the wait needs to look again only
// once the last of them went. Without a search every window that goes counts.
constexpr ULONG kMaxWatchedWindows = 4096;
struct WatchedWindows {
    bool watching;
    ULONG count;
    uint32_t ids[kMaxWatchedWindows];
};
// Starts the watch of a new list; then each window of it, in ascending order of id.
void StartWatch(WatchedWindows* watch);
void WatchIfMatching(WatchedWindows* watch, uint32_t id, const char* title);
// Whether the window is watched.
bool Watched(const WatchedWindows& watch, uint32_t id);
// The window went: whether the wait should look again (it was the last watched one, or nothing
// is watched for want of a search).
bool WatchedWent(WatchedWindows* watch, uint32_t id);
// A desktop's post for a pass, one request after the other: where a request costs no answer.
void PostEach(ULONG (*post)(HWND hwnd, DesktopRequest request), const PostRequest* requests,
              ULONG count, ULONG* codes);
// After a Wayland connect that failed: whether the compositor answered but offered no list
// (KWin offers its list only to programs it grants it).
bool WaylandAnsweredWithoutList();
// In a GNOME session whose extension did not answer: says on standard error why, as GNOME Shell
// reports the extension (not loaded, failed, disabled, out of date), and what to do.
void TellAboutTheExtension();
