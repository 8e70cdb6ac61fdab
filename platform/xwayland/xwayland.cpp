// A Wayland desktop lists its Xwayland's windows as toplevels of its own, and closes them its
// own way: wlroots, KWin and mutter all kill an X client whose window does not take
// WM_DELETE_WINDOW. So each toplevel that stands for an X window is tied to it, and judged and
// asked as on X11: the taskbar rule from its type and state, no quit it does not take, and a save
// where it takes one.
//
// GNOME's extension names each window's client, and an X client's X window: that is the tie, and
// a native window is closed through the shell. The Wayland lists name neither, so there the tie
// is the title. Where a title is shared, the
// toplevels of that title and the X windows of that title are taken in their orders, when there
// are as many of each; otherwise the tie is unsure. A title never proves that a toplevel is no X
// window: compositors rewrite titles (a host name added, blanks collapsed, an encoding they do not
// read shown empty), and titles change between two reads. So the compositor closes a toplevel
// that is not tied for sure only when no X window could be killed by it: no X client is
// connected, or every X window takes WM_DELETE_WINDOW.
//
// The session's X display is the one whose socket the compositor listens on (it makes the sockets
// and hands them to Xwayland), read with the -auth file Xwayland was started with: a run from a
// unit, cron or ssh may have no DISPLAY or XAUTHORITY, or ones of another server. Only while an
// X client is connected to it, as the kernel's list of Unix sockets shows, is the X server read;
// that costs one read of that list a snapshot, and nothing more on a desktop where no X program
// runs. Whose each X display with clients is shows in who holds its listening socket: the
// compositor, or an Xwayland it started.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/judge.h"
#include "platform/processes.h"
#include "platform/run_hosts.h"
#include "platform/title_field.h"
#include "platform/x11/x11.h"
#include "platform/xwayland/tie.h"
#include "platform/xwayland/xwayland.h"

namespace {

// The clients' connections to X displays kept, and the displays with clients: far more than a
// machine has. Beyond them, which displays are the compositor's is not known.
constexpr size_t kMaxClientSockets = 4096;
constexpr size_t kMaxDisplays = 64;
constexpr size_t kMaxListeners = 256;
// Children of the compositor looked at through its threads' lists; more, and /proc is read.
constexpr size_t kMaxChildren = 256;

const Desktop* inner;

// What a run knows of the compositor's X display and its windows, reset as a whole when the run
// disconnects.
struct Xwayland {
    bool displayKnown;     // sessionDisplay, and every display of the compositor's with clients
    bool compositorOpaque; // whose the displays with clients are is not known: DISPLAY is all
    unsigned long sessionDisplay;
    char sessionName[32];
    char sessionAuth[4096];
    bool connected;
    bool displayTried; // DISPLAY, before the compositor was asked for its display
    bool told;         // that X could not be read
    bool toldMany;     // that it has more windows than are read
    XView view;
    ULONG xCount;
    // Whether every X window of the snapshot takes WM_DELETE_WINDOW, once asked.
    bool safetyKnown;
    bool everyXWindowTakesQuit;
    ULONG keptCount;
    ULONG tieCount;
    size_t clientSocketCount;
    unsigned long displays[kMaxDisplays]; // those with clients, each once
    size_t displayCount;
    bool socketsOverflowed;
    // Every X display's listening sockets, and the process of the compositor's that holds each.
    struct {
        unsigned long display, inode;
        uint32_t holder;
    } listeners[kMaxListeners];
    size_t listenerCount;
    bool listenersOverflowed;
    bool holdersRead;
    bool holdersKnown; // every process of the compositor's that may hold one was read
    // What the displays asked said, each asked once a run.
    struct {
        unsigned long display;
        int ours;
    } asked[kMaxDisplays];
    size_t askedCount;
};
Xwayland x;

// The tables behind x's counts, read only below them: they are left as they are when x is reset,
// as clearing them would touch 180 KB of pages that a run mostly never uses.
struct XwaylandTables {
    DesktopWindow xWindows[kMaxListedWindows];
    DesktopWindow kept[kMaxListedWindows];
    XwaylandTie ties[kMaxListedWindows];
    XSocket clientSockets[kMaxClientSockets];
};
XwaylandTables tables;

uint32_t Process() {
    return inner->process ? inner->process() : 0;
}

// Whether the process that listens on an X display, as a connection to it names it, is the
// compositor's.
bool ServesCompositorsX(uint32_t listener, uint32_t compositor) {
    char command[32] = "";
    if (listener)
        CommandOf(listener, command, sizeof command);
    return ServesCompositorsX(XListenerFacts{listener, command, listener ? ParentOf(listener) : 0,
                                             compositor, compositor ? ParentOf(compositor) : 0});
}

// Keeps a client's connection to an X display, and the display.
void KeepClientSocket(const XSocket& socket) {
    if (x.clientSocketCount == kMaxClientSockets) {
        x.socketsOverflowed = true;
        return;
    }
    tables.clientSockets[x.clientSocketCount++] = socket;
    for (size_t i = 0; i < x.displayCount; ++i)
        if (x.displays[i] == socket.display)
            return;
    if (x.displayCount == kMaxDisplays)
        x.socketsOverflowed = true;
    else
        x.displays[x.displayCount++] = socket.display;
}

void KeepListener(const XSocket& socket) {
    if (x.listenerCount == kMaxListeners)
        x.listenersOverflowed = true;
    else
        x.listeners[x.listenerCount++] = {socket.display, socket.inode, 0};
}

// Reads the X displays' listeners and their clients' connections from the kernel's list of Unix
// sockets: true when a client is connected to any of them.
bool ReadXSockets() {
    x.clientSocketCount = x.displayCount = x.listenerCount = 0;
    x.socketsOverflowed = x.listenersOverflowed = x.holdersRead = false;
    int fd = open("/proc/net/unix", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static char text[65536];
    size_t held = 0;
    bool anyConnected = false;
    ssize_t got;
    while ((got = read(fd, text + held, sizeof text - held)) > 0) {
        size_t end = held + static_cast<size_t>(got), start = 0;
        for (size_t i = 0; i < end; ++i) {
            if (text[i] != '\n')
                continue;
            XSocket socket = {};
            if (!XSocketOf(text + start, i - start, &socket)) {
            } else if (socket.connected) {
                anyConnected = true;
                KeepClientSocket(socket);
            } else if (socket.listening) {
                KeepListener(socket);
            }
            start = i + 1;
        }
        held = end - start;
        std::memmove(text, text + start, held);
        if (held == sizeof text)
            held = 0; // no line is that long
    }
    close(fd);
    return anyConnected;
}

// Calls found with the inode of each socket the process holds, until it returns true: false when
// the process's descriptors cannot be read (another user's).
template <typename Found> bool EachSocketOf(const char* process, Found found) {
    char path[600], target[64];
    std::snprintf(path, sizeof path, "/proc/%s/fd", process);
    DIR* fds = opendir(path);
    if (!fds)
        return false;
    while (dirent* entry = readdir(fds)) {
        std::snprintf(path, sizeof path, "/proc/%s/fd/%s", process, entry->d_name);
        ssize_t length = readlink(path, target, sizeof target - 1);
        if (length <= 8 || std::strncmp(target, "socket:[", 8))
            continue;
        target[length] = '\0';
        if (found(std::strtoul(target + 8, nullptr, 10)))
            break;
    }
    closedir(fds);
    return true;
}

// Whether the process holds the server's end of a connection to one of the displays given.
bool HoldsClientOf(const char* process, const unsigned long* displays, size_t count) {
    bool holds = false;
    EachSocketOf(process, [&](unsigned long inode) {
        for (size_t i = 0; i < x.clientSocketCount && !holds; ++i)
            for (size_t k = 0; k < count && !holds; ++k)
                holds = tables.clientSockets[i].inode == inode &&
                        tables.clientSockets[i].display == displays[k];
        return holds;
    });
    return holds;
}

bool HasClients(unsigned long display) {
    for (size_t i = 0; i < x.displayCount; ++i)
        if (x.displays[i] == display)
            return true;
    return false;
}

// The process of the compositor's that holds a listener of the display; 0: none found.
uint32_t HolderOf(unsigned long display) {
    for (size_t i = 0; i < x.listenerCount; ++i)
        if (x.listeners[i].display == display && x.listeners[i].holder)
            return x.listeners[i].holder;
    return 0;
}

// Marks the listeners of displays with clients that the process holds as held by it, until every
// display with clients that is listened on has a holder (left counts those without): false when
// its descriptors cannot be read.
bool MarkHeld(const char* process, size_t* left) {
    uint32_t pid = static_cast<uint32_t>(std::strtoul(process, nullptr, 10));
    return *left == 0 || EachSocketOf(process, [&](unsigned long inode) {
        for (size_t i = 0; i < x.listenerCount; ++i)
            if (x.listeners[i].inode == inode && !x.listeners[i].holder &&
                HasClients(x.listeners[i].display)) {
                *left -= HolderOf(x.listeners[i].display) == 0;
                x.listeners[i].holder = pid;
            }
        return *left == 0;
    });
}

// The next Xwayland process of those /proc lists: its number in pid and its arguments, each
// ending in a NUL, in arguments (static); false after the last.
bool NextXwayland(DIR* processes, const char** pid, const char** arguments, size_t* size) {
    static char text[8192];
    while (dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[300], name[16];
        std::snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
        if (ReadShortFile(path, name, sizeof name) == 0 || std::strcmp(name, "Xwayland\n"))
            continue;
        std::snprintf(path, sizeof path, "/proc/%s/cmdline", entry->d_name);
        size_t length = ReadShortFile(path, text, sizeof text);
        if (length == 0)
            continue;
        *pid = entry->d_name;
        *arguments = text;
        *size = length;
        return true;
    }
    return false;
}

// The compositor's children, as its threads list them (a child is listed under the thread that
// started it): a read a thread, where a look through /proc reads a file of every process. False
// when the lists cannot be read (a kernel without them) or hold more than room.
bool ReadChildren(uint32_t process, uint32_t* children, size_t room, size_t* count) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/task", process);
    DIR* threads = opendir(path);
    if (!threads)
        return false;
    *count = 0;
    bool ok = true;
    while (dirent* entry = ok ? readdir(threads) : nullptr) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof path, "/proc/%u/task/%.16s/children", process, entry->d_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A thread that ended since has no list; the first thread lives as long as the
            // process, so a kernel without the lists shows there.
            ok = std::strtoul(entry->d_name, nullptr, 10) != process;
            continue;
        }
        static char text[4096];
        ssize_t length = read(fd, text, sizeof text - 1);
        close(fd);
        ok = length >= 0 && static_cast<size_t>(length) < sizeof text - 1;
        text[ok ? length : 0] = '\0';
        char* end;
        for (char* at = text; ok; at = end) {
            unsigned long child = std::strtoul(at, &end, 10);
            if (end == at)
                break;
            ok = *count < room;
            if (ok)
                children[(*count)++] = static_cast<uint32_t>(child);
        }
    }
    closedir(threads);
    return ok;
}

// Finds which of the compositor's processes holds each listener of the displays with clients:
// the compositor makes the sockets and keeps them, or hands them to an Xwayland it starts, and an
// X server takes its clients on the listener it holds.
void ReadHolders(uint32_t compositor) {
    x.holdersRead = true;
    x.holdersKnown = false;
    if (!compositor)
        return;
    size_t left = 0;
    for (size_t i = 0; i < x.displayCount; ++i)
        for (size_t k = 0; k < x.listenerCount; ++k)
            if (x.listeners[k].display == x.displays[i]) {
                ++left;
                break;
            }
    char process[16];
    std::snprintf(process, sizeof process, "%u", compositor);
    x.holdersKnown = !x.listenersOverflowed && MarkHeld(process, &left);
    static uint32_t children[kMaxChildren];
    size_t childCount;
    if (left > 0 && ReadChildren(compositor, children, kMaxChildren, &childCount)) {
        for (size_t i = 0; i < childCount && left > 0; ++i) {
            char name[16];
            CommandOf(children[i], name, sizeof name);
            std::snprintf(process, sizeof process, "%u", children[i]);
            if (!std::strcmp(name, "Xwayland") && !MarkHeld(process, &left))
                x.holdersKnown = false;
        }
        return;
    }
    DIR* processes = left > 0 ? opendir("/proc") : nullptr;
    if (left > 0 && !processes)
        x.holdersKnown = false;
    if (!processes)
        return;
    const char* pid;
    const char* arguments;
    size_t size;
    while (left > 0 && NextXwayland(processes, &pid, &arguments, &size))
        if (ParentOf(static_cast<uint32_t>(std::strtoul(pid, nullptr, 10))) == compositor &&
            !MarkHeld(pid, &left))
            x.holdersKnown = false;
    closedir(processes);
}

// Whether the X display is the compositor's, as the process that listens on it tells: a connect
// to its socket names that process even before it is accepted (the server sees a client that
// leaves at once). Never waits. -1 when it cannot be reached; 0 when nobody listens there.
int AskListener(unsigned long display, uint32_t compositor) {
    bool nobodyListens = true;
    char name[32];
    size_t length =
        static_cast<size_t>(std::snprintf(name, sizeof name, "/tmp/.X11-unix/X%lu", display));
    // The path first, then the abstract name (a leading NUL).
    for (int pass = 0; pass < 2; ++pass) {
        size_t abstract = pass == 0 ? 0 : 1;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + abstract, name, length);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + length);
        bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
        nobodyListens = nobodyListens && !reached && (errno == ECONNREFUSED || errno == ENOENT);
        uint32_t listener = reached ? PeerProcess(fd) : 0;
        close(fd);
        if (reached)
            return ServesCompositorsX(listener, compositor) ? 1 : 0;
    }
    return nobodyListens ? 0 : -1;
}

// Whether the X display is the compositor's: 1 when one of its processes holds a listener of it,
// 0 when none does or nobody listens there (a server that has gone serves no window; on a busy
// machine X servers come and go beside the session). Only where the compositor's processes cannot
// be read is the listener asked, by a connect: a listener that accepts nobody (a display of
// another session's mutter, seen through a chroot) would keep each such connect queued, and once
// its queue is full say nothing at all.
int CompositorsDisplay(unsigned long display, uint32_t compositor) {
    if (!x.holdersRead)
        ReadHolders(compositor);
    if (uint32_t holder = HolderOf(display))
        return ServesCompositorsX(holder, compositor) ? 1 : 0;
    return x.holdersKnown ? 0 : AskListener(display, compositor);
}

int AskOnce(unsigned long display, uint32_t compositor) {
    for (size_t i = 0; i < x.askedCount; ++i)
        if (x.asked[i].display == display)
            return x.asked[i].ours;
    int ours = CompositorsDisplay(display, compositor);
    if (x.askedCount < kMaxDisplays)
        x.asked[x.askedCount++] = {display, ours};
    return ours;
}

// The X displays with clients that are the compositor's, at most `room` of them; -1 when one of
// them cannot be reached, so that whose it is stays unknown.
long CompositorDisplays(uint32_t compositor, unsigned long* displays, size_t room) {
    if (x.socketsOverflowed)
        return -1;
    size_t found = 0;
    for (size_t i = 0; i < x.displayCount; ++i) {
        int ours = AskOnce(x.displays[i], compositor);
        if (ours < 0)
            return -1;
        if (ours && found < room)
            displays[found++] = x.displays[i];
    }
    return static_cast<long>(found);
}

// The display, of those given, that an Xwayland process serves, with its -auth file. An Xwayland
// that serves the clients of one of them on another display of its own (mutter 51 hands it a
// second display for the shell's own services, whose abstract socket it keeps and never
// accepts on) is read on the display its command line names.
bool FindXwayland(const unsigned long* displays, size_t count) {
    DIR* processes = opendir("/proc");
    if (!processes)
        return false;
    bool found = false;
    const char* pid;
    const char* arguments;
    size_t size;
    while (!found && NextXwayland(processes, &pid, &arguments, &size))
        found = XwaylandServes(arguments, size, displays, count, &x.sessionDisplay, x.sessionAuth,
                               sizeof x.sessionAuth) ||
                (HoldsClientOf(pid, displays, count) &&
                 XwaylandServes(arguments, size, nullptr, 0, &x.sessionDisplay, x.sessionAuth,
                                sizeof x.sessionAuth));
    closedir(processes);
    return found;
}

// The compositor's own X display with clients, as its Xwayland serves it (mutter listens on a
// second one for its own services). None: no client of the compositor's Xwayland, if it has one.
// One that cannot be reached, or a compositor not known, leaves DISPLAY, if its server proves to
// be served by the compositor or Xwayland.
void FindSessionDisplay() {
    unsigned long displays[8];
    long count = CompositorDisplays(Process(), displays, sizeof displays / sizeof displays[0]);
    x.compositorOpaque = count < 0 || Process() == 0;
    x.displayKnown = count > 0;
    if (!x.displayKnown)
        return;
    if (!FindXwayland(displays, static_cast<size_t>(count)))
        x.sessionDisplay = displays[0]; // not started yet, or under another name
    std::snprintf(x.sessionName, sizeof x.sessionName, ":%lu", x.sessionDisplay);
}

// Runs an X operation with the X connection watched by the bound, then the desktop's again.
template <typename Operation> auto OnX(Operation operation) {
    int watched = WatchedConnection();
    WatchConnection(xServerWindows.fd());
    auto result = operation();
    WatchConnection(watched);
    return result;
}

// Connects to an X display (DISPLAY's when null) when it is the compositor's Xwayland. Xwayland
// without an -auth file (wlroots starts it so) lets in only its own user's processes: a run by
// root connects as the compositor's user, which the server reads off the socket as it connects.
enum XConnectResult { kXConnected, kXUnreachable, kXOtherServer };

// Only the compositor's Xwayland: another X server beside it holds none of its windows.
int ConnectToXwayland(const char* display) {
    if (!xServerWindows.connect(display))
        return kXUnreachable;
    if (ServesCompositorsX(PeerProcess(xServerWindows.fd()), Process()))
        return kXConnected;
    xServerWindows.disconnect();
    return kXOtherServer;
}

int ConnectTo(const char* display) {
    // The bound's signal interrupts one blocking connect: after it, nothing more may block.
    if (AnswerBoundRanOut())
        return kXUnreachable;
    struct stat owner;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u", Process());
    bool asOwner = geteuid() == 0 && Process() && stat(path, &owner) == 0 && owner.st_uid != 0 &&
                   seteuid(owner.st_uid) == 0;
    int result = OnX([&] { return ConnectToXwayland(display); });
    if (asOwner && seteuid(0) != 0)
        std::abort(); // never go on with another user's rights half kept
    return result;
}

// Whether DISPLAY names a local display that has clients.
bool DisplayHasClients() {
    char path[64];
    if (!SocketPathOf(std::getenv("DISPLAY"), path, sizeof path))
        return false;
    unsigned long display = std::strtoul(std::strrchr(path, 'X') + 1, nullptr, 10);
    for (size_t i = 0; i < x.displayCount; ++i)
        if (x.displays[i] == display)
            return true;
    return x.socketsOverflowed;
}

// Connects to the session's display, found as the compositor knows it, with the -auth file of
// its Xwayland; without one, DISPLAY.
int ConnectX() {
    char path[64], ours[64];
    bool viaDisplay = SocketPathOf(std::getenv("DISPLAY"), path, sizeof path);
    int result = kXUnreachable;
    // DISPLAY when it names the same server: its screen, and its XAUTHORITY first.
    if (viaDisplay && (!x.displayKnown || (SocketPathOf(x.sessionName, ours, sizeof ours) &&
                                           !std::strcmp(path, ours))))
        result = ConnectTo(nullptr);
    if (result != kXConnected && x.displayKnown) {
        if (x.sessionAuth[0])
            setenv("XAUTHORITY", x.sessionAuth, 1);
        result = ConnectTo(x.sessionName);
    }
    return result;
}

// Reads the X windows into tables.xWindows and x.xCount, when any X client is connected.
void ReadXwayland() {
    x.xCount = 0;
    x.safetyKnown = false;
    if (!x.connected) {
        x.view = kNoXClient;
        if (!ReadXSockets())
            return;
        // DISPLAY first, once, as the session sets it: when it is the compositor's Xwayland,
        // nothing more is asked.
        x.connected = !x.displayTried && DisplayHasClients() && ConnectTo(nullptr) == kXConnected;
        x.displayTried = true;
    }
    if (!x.connected) {
        FindSessionDisplay();
        if (!x.displayKnown && !x.compositorOpaque)
            return;
        int result = ConnectX();
        x.connected = result == kXConnected;
        if (!x.connected) {
            // Whose the displays are is not known: DISPLAY naming another server (an Xvfb beside
            // the session) says nothing of the compositor's, whose clients may be on one of them.
            x.view = kXUnread;
            if (!x.told)
                std::fprintf(stderr,
                             "appquit: the X server of the compositor (display %s) could not "
                             "be read, so no window that may be an X program's is closed "
                             "through the compositor, which would kill a program that does "
                             "not take the request, see appquit(1)\n",
                             x.displayKnown ? x.sessionName : "unknown");
            x.told = true;
            return;
        }
    }
    x.view = kXRead;
    x.xCount = OnX([] { return xServerWindows.snapshot(tables.xWindows, kMaxListedWindows); });
    // More X windows than are read: one that lacks the close request may be among the others.
    if (x.xCount == kMaxListedWindows) {
        x.view = kXUnread;
        if (!x.toldMany)
            std::fprintf(stderr, "appquit: the X server of the compositor has more windows than "
                                 "appquit reads, so no window that may be an X program's is "
                                 "closed through the compositor, see appquit(1)\n");
        x.toldMany = true;
    }
}

// Whether some toplevel may stand for an X window: the desktop did not name its client native.
// sway and GNOME's extension name every one, so a desktop of native windows reads no X.
bool AnyMayBeX(const DesktopWindow* windows, ULONG count) {
    for (ULONG i = 0; i < count; ++i)
        if (windows[i].identity != kIdentityNative)
            return true;
    return false;
}

// Whether the run looks for a title that none of the windows holds.
bool NoneHolds(const DesktopWindow* windows, ULONG count) {
    const char* lookedFor = DesktopLookedFor();
    for (ULONG i = 0; lookedFor && i < count; ++i)
        if (TitleHolds(windows[i].title, lookedFor))
            return false;
    return lookedFor != nullptr;
}

// Without X windows, nothing is tied, and the toplevels marked to be left out are. A whole list
// in which no title holds what the run looks for is no match, as on sway: nothing of X is read.
ULONG Snapshot(DesktopWindow* block, ULONG capacity) {
    ULONG count = inner->snapshot(block, capacity);
    x.xCount = 0;
    if (count < capacity && NoneHolds(block, count)) {
        x.keptCount = x.tieCount = 0;
        return 0;
    }
    bool mayBeX = AnyMayBeX(block, count);
    if (mayBeX)
        ReadXwayland();
    if (mayBeX && x.view == kXRead) {
        const uint32_t* clients;
        ULONG clientCount = xServerWindows.clients(&clients);
        MarkNativeByProcess(block, count, tables.xWindows, x.xCount, clients, clientCount);
    }
    x.keptCount = count = TieToplevels(block, count, tables.xWindows, x.xCount, tables.kept,
                                       tables.ties, &x.tieCount);
    std::memcpy(block, tables.kept, count * sizeof(DesktopWindow));
    return count;
}

const XwaylandTie* TieOf(HWND toplevel) {
    for (ULONG i = 0; i < x.tieCount; ++i)
        if (tables.ties[i].toplevel == toplevel)
            return &tables.ties[i];
    return nullptr;
}

// Whether every X window takes WM_DELETE_WINDOW: asked once a snapshot, and only when a close
// needs it.
Knowledge EveryXWindowTakesQuit() {
    if (!x.safetyKnown)
        x.everyXWindowTakesQuit =
            OnX([] { return xServerWindows.everyTakes(tables.xWindows, x.xCount, kRequestQuit); });
    x.safetyKnown = true;
    return x.everyXWindowTakesQuit ? kKnownYes : kKnownNo;
}

// What the desktop named of the toplevel's client.
Identity IdentityOf(HWND toplevel) {
    for (ULONG i = 0; i < x.keptCount; ++i)
        if (tables.kept[i].id == toplevel)
            return tables.kept[i].identity;
    return kIdentityUnknown;
}

// The pass split in two batches: the requests to toplevels tied to their X window go through X,
// the closes that the compositor may make through it; each code back in its request's place.
void Post(const PostRequest* requests, ULONG count, ULONG* codes) {
    static PostRequest toX[kMaxPassRequests], toCompositor[kMaxPassRequests];
    static ULONG xCodes[kMaxPassRequests], compositorCodes[kMaxPassRequests];
    static RequestWay way[kMaxPassRequests];
    ULONG toXCount = 0, toCompositorCount = 0;
    for (ULONG i = 0; i < count; ++i) {
        const XwaylandTie* tie = TieOf(requests[i].hwnd);
        ToplevelFacts toplevel = {IdentityOf(requests[i].hwnd), tie ? tie->window : 0};
        way[i] = WayOfRequest(toplevel, requests[i].request, x.view, kNotKnown);
        if (way[i] == kNeedsProtocols)
            way[i] = WayOfRequest(toplevel, requests[i].request, x.view, EveryXWindowTakesQuit());
        if (way[i] == kThroughX) {
            xCodes[toXCount] = codes[i];
            toX[toXCount++] = {toplevel.xWindow, requests[i].request};
        } else if (way[i] == kThroughCompositor) {
            compositorCodes[toCompositorCount] = codes[i];
            toCompositor[toCompositorCount++] = requests[i];
        } else {
            codes[i] = ERR_NOT_ACCEPTED;
        }
    }
    if (toXCount > 0)
        OnX([&] {
            xServerWindows.post(toX, toXCount, xCodes);
            return 0;
        });
    if (toCompositorCount > 0 && !AnswerBoundRanOut())
        inner->post(toCompositor, toCompositorCount, compositorCodes);
    for (ULONG i = 0, x = 0, c = 0; i < count; ++i)
        if (way[i] == kThroughX)
            codes[i] = xCodes[x++];
        else if (way[i] == kThroughCompositor)
            codes[i] = compositorCodes[c++];
}

void Disconnect() {
    if (x.connected)
        OnX([] {
            xServerWindows.disconnect();
            return 0;
        });
    x = {};
    inner->disconnect();
}

bool StoppedAnswering() {
    return inner->stoppedAnswering && inner->stoppedAnswering();
}

// The compositor lists the X windows among its own: its word on them is the one waited for.
ULONG AwaitChange(ULONG msec) {
    if (inner->awaitChange)
        return inner->awaitChange(msec);
    DosSleep(msec);
    return 0;
}

const Desktop withXwayland = {nullptr,          Snapshot, Post,       Disconnect,
                              StoppedAnswering, Process,  AwaitChange};

} // namespace

bool ServedByXwayland(const char* display) {
    char path[64];
    if (!SocketPathOf(display, path, sizeof path))
        return false;
    unsigned long number = std::strtoul(std::strrchr(path, 'X') + 1, nullptr, 10);
    // The run's own connection names the server it reads.
    int fd = xServerWindows.fd();
    uint32_t listener = fd >= 0 ? PeerProcess(fd) : 0;
    char command[32] = "";
    if (listener)
        CommandOf(listener, command, sizeof command);
    if (!std::strcmp(command, "Xwayland"))
        return true;
    // A server that listens itself needs no look further; a compositor makes the sockets of its
    // Xwayland, whose command line then names the display.
    static const char* const kXServers[] = {"Xorg", "X",         "Xvfb",      "Xephyr", "Xnest",
                                            "Xvnc", "Xtigervnc", "Xtightvnc", "Xdummy"};
    for (const char* server : kXServers)
        if (!std::strcmp(command, server))
            return false;
    DIR* processes = listener ? opendir("/proc") : nullptr;
    if (!processes)
        return false;
    bool served = false;
    const char* pid;
    const char* arguments;
    size_t size;
    unsigned long found;
    char auth[8];
    while (!served && NextXwayland(processes, &pid, &arguments, &size))
        served = XwaylandServes(arguments, size, &number, 1, &found, auth, sizeof auth);
    closedir(processes);
    return served;
}

const Desktop* WithXwayland(const Desktop* desktop) {
    if (!desktop || desktop == &x11Desktop)
        return desktop;
    inner = desktop;
    return &withXwayland;
}
