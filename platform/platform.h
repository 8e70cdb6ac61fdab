// The desktop operations appquit calls, under the names its original desktop gave them.
// platform/desktop.cpp implements them over the desktop the run chose (choose_desktop.cpp on
// Linux: X11, Wayland, sway, KDE Plasma, GNOME; win32/ on Windows); the unit tests link a
// scripted desktop instead.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t ULONG;
typedef uint32_t BOOL;
typedef uint32_t HAB;  // anchor: the connection to the desktop; 0 means none
typedef uint32_t HMQ;  // message queue token; 0 means none
typedef uint32_t HWND; // window handle; 0 means none
typedef uint32_t HSWITCH;
typedef uint32_t HPROGRAM;
typedef uint32_t PID;
typedef uint32_t ERRORID; // severity in the high 16 bits, error code in the low 16
typedef uint32_t MSG;
typedef uintptr_t MPARAM;

constexpr MSG WM_QUIT = 0x002A;
constexpr MSG WM_SAVEAPPLICATION = 0x003E;

// Error codes, the low 16 bits of an ERRORID. The first three carry the desktop's own meaning;
// the others are this layer's and mean the same on every implementation.
constexpr ULONG ERR_INVALID_HWND = 0x1001; // the window does not exist
constexpr ULONG ERR_WINDOW_NOT_LOCKED = 0x1007;
constexpr ULONG ERR_QUIET = 0x1051;           // not worth a line
constexpr ULONG ERR_NOT_ACCEPTED = 0x2001;    // the window does not take that request
constexpr ULONG ERR_PROTOCOL = 0x2002;        // the server refused the request otherwise
constexpr ULONG ERR_NOT_CONNECTED = 0x2003;   // no connection, or it broke
constexpr ULONG ERR_UNKNOWN_MESSAGE = 0x2004; // a message id this layer does not carry
constexpr ULONG ERR_REFUSED = 0x2005;         // the system refused it (higher rights)
constexpr ULONG ERR_NO_ANSWER = 0x2006;       // the desktop stopped answering
constexpr ERRORID SEVERITY_ERROR = 0x00040000;

constexpr size_t MAXNAMEL = 60;

// uchVisibility: whether a taskbar shows the window.
constexpr ULONG SWL_INVISIBLE = 0x01;
constexpr ULONG SWL_VISIBLE = 0x04;

struct SWCNTRL {
    HWND hwnd;
    HWND hwndIcon;
    HPROGRAM hprog;
    PID idProcess;
    ULONG idSession;
    ULONG uchVisibility;
    ULONG fbJump;
    char szSwtitle[MAXNAMEL + 4]; // zero-terminated, so at most 63 bytes of title
    ULONG bProgType;
};

struct SWENTRY {
    HSWITCH hswitch;
    SWCNTRL swctl;
};

constexpr size_t SWBLOCK_MAX_ENTRIES = (32000 - sizeof(ULONG)) / sizeof(SWENTRY);

struct SWBLOCK {
    ULONG cswentry;
    SWENTRY aswentry[SWBLOCK_MAX_ENTRIES];
};

static_assert(sizeof(SWENTRY) == 100, "an entry is 100 bytes");
static_assert(offsetof(SWBLOCK, aswentry) == 4, "entries follow the 4-byte count");
static_assert(offsetof(SWBLOCK, aswentry) + offsetof(SWENTRY, swctl) + offsetof(SWCNTRL, hwnd) == 8,
              "the window handle of entry i is at byte 8 + 100 i");
static_assert(offsetof(SWBLOCK, aswentry) + offsetof(SWENTRY, swctl) +
                      offsetof(SWCNTRL, szSwtitle) ==
                  36,
              "the title of entry i is at byte 36 + 100 i");
static_assert(SWBLOCK_MAX_ENTRIES == 319, "319 entries fit in 32,000 bytes");
static_assert(sizeof(SWBLOCK) <= 32000, "the block fits the caller's buffer");

// Connects to the desktop; 0 when it cannot be reached.
HAB WinInitialize(ULONG flOptions);
HMQ WinCreateMsgQueue(HAB hab, long cmsg);
// Fills the block with the desktop's task list, in its order, as many entries as cbBuf holds.
// Returns the number of entries stored; 0 on failure.
ULONG WinQuerySwitchList(HAB hab, SWBLOCK* pswblk, ULONG cbBuf);
// Hands a request to a window without waiting for it to be processed. The requests posted before
// their outcomes are read go to the desktop together.
BOOL WinPostMsg(HWND hwnd, MSG msg, MPARAM mp1, MPARAM mp2);
// The outcome of the oldest post whose outcome has not been read yet (0 when none is left):
// posts are answered in the order they were made.
ERRORID WinGetLastError(HAB hab);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinTerminate(HAB hab);
// Writes a line of standard output (text ending in a line feed, UTF-8) at once, so that it
// reaches a file or pipe as it is printed; a Windows console takes it as UTF-16. False when it
// could not be written.
bool WriteOutputLine(const char* text, size_t length);
// Sleeps until the desktop says that a window went, or the whole interval, even when signals
// arrive; the milliseconds of it left, 0 once all of it passed. Where the desktop says nothing
// of its windows between two snapshots, it sleeps the whole interval.
ULONG DesktopAwaitChange(HAB hab, ULONG msec);
// Sleeps the whole interval, even when signals arrive.
ULONG DosSleep(ULONG msec);
// The run looks only for windows whose titles hold searchString (folded to lowercase): where a
// desktop's whole list costs far more than its titles, a task list in which no title holds it
// may then come back empty. With waitMs, it then waits that long for the windows it asks to go
// (0: it does not wait): a desktop that must be asked to tell of them is asked with the pass.
void DesktopLookFor(HAB hab, const char* searchString, ULONG waitMs);
// Whether the run knows that windows whose titles may hold searchString (folded to lowercase)
// were not seen: the compositor lists them to no one but programs it grants or an extension it
// runs, and only the X programs of the session could be read; or they are windows of the process
// that runs appquit, which cannot tell which of them does. What was not seen is said on standard
// error. A quit run then cannot tell that every window went.
BOOL DesktopPartlySeen(HAB hab, const char* searchString);
