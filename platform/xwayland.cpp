// A Wayland desktop lists its Xwayland's windows as toplevels of its own, and closes them its
// own way: wlroots, KWin and mutter all kill an X client whose window does not take
// WM_DELETE_WINDOW. So each toplevel that stands for an X window is tied to it, and judged and
// asked as on X11: the taskbar rule from its type and state, no quit it does not take, and a save
// where it takes one.
//
// Neither list names a toplevel's X window, so the tie is the title. Where a title is shared, the
// toplevels of that title and the X windows of that title are taken in their orders, when there
// are as many of each; otherwise the tie is unsure, and a quit goes through the compositor only
// when every X window of that title takes it.
//
// The X server is read only while an X client is connected to the session's X display, as the
// kernel's list of Unix sockets shows; that costs one read of it a snapshot, and nothing more on
// a desktop where no X program runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"

namespace {

// A toplevel of the last snapshot that stands for X windows: the one it is tied to, or none
// when the title is shared unsurely.
struct Tie {
    HWND toplevel;
    HWND window;
    char title[sizeof(SWCNTRL::szSwtitle)];
};

const Desktop* inner;
bool notXwayland; // the display is another X server, or none: not asked again this run
bool connected;
SWBLOCK xBlock;
ULONG xCount;
Tie ties[SWBLOCK_MAX_ENTRIES];
ULONG tieCount;

uint32_t Process() {
    return inner->process ? inner->process() : 0;
}

// "/tmp/.X11-unix/XN" of a local DISPLAY (":N", ":N.S", "unix:N"); false for any other.
bool SocketPathOf(const char* display, char* path, size_t size) {
    if (!display)
        return false;
    if (!std::strncmp(display, "unix:", 5))
        display += 4;
    if (display[0] != ':' || display[1] < '0' || display[1] > '9')
        return false;
    char* end;
    unsigned long number = std::strtoul(display + 1, &end, 10);
    if (*end != '\0' && *end != '.')
        return false;
    std::snprintf(path, size, "/tmp/.X11-unix/X%lu", number);
    return true;
}

// Whether a line of /proc/net/unix is a connected socket (state 03) of that path, abstract or
// not: the server's end of a client's connection carries the path it was accepted on.
bool ConnectedOn(const char* line, size_t length, const char* path, size_t pathLength) {
    if (length < pathLength || std::memcmp(line + length - pathLength, path, pathLength))
        return false;
    // "Num: RefCount Protocol Flags Type St Inode Path"
    int field = 0;
    for (size_t i = 0; i < length; ++i) {
        if (line[i] == ' ' && i + 1 < length && line[i + 1] != ' ' && ++field == 5)
            return i + 3 < length && line[i + 1] == '0' && line[i + 2] == '3' && line[i + 3] == ' ';
    }
    return false;
}

bool ClientConnected() {
    char path[64];
    if (!SocketPathOf(std::getenv("DISPLAY"), path, sizeof path))
        return false;
    int fd = open("/proc/net/unix", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static char text[65536];
    size_t pathLength = std::strlen(path), held = 0;
    bool found = false;
    ssize_t got;
    while (!found && (got = read(fd, text + held, sizeof text - held)) > 0) {
        size_t end = held + static_cast<size_t>(got), start = 0;
        for (size_t i = 0; i < end && !found; ++i) {
            if (text[i] != '\n')
                continue;
            found = ConnectedOn(text + start, i - start, path, pathLength);
            start = i + 1;
        }
        held = end - start;
        std::memmove(text, text + start, held);
        if (held == sizeof text)
            held = 0; // no line is that long
    }
    close(fd);
    return found;
}

// Runs an X operation with the X connection watched by the bound, then the desktop's again.
template <typename Operation> auto OnX(Operation operation) {
    int watched = WatchedConnection();
    WatchConnection(xwaylandWindows.fd());
    auto result = operation();
    WatchConnection(watched);
    return result;
}

bool ReadXwayland() {
    xCount = 0;
    if (notXwayland || !ClientConnected())
        return false;
    if (!connected) {
        connected = OnX([] { return xwaylandWindows.connect(Process()); });
        notXwayland = !connected;
        if (!connected)
            return false;
    }
    xCount = OnX([] { return xwaylandWindows.snapshot(&xBlock, SWBLOCK_MAX_ENTRIES); });
    return xCount != 0;
}

// KWin tells windows of one caption apart with " <2>", " <3>", ..., each followed by a
// left-to-right mark.
bool SameTitle(const char* toplevel, const char* window) {
    size_t length = std::strlen(window);
    if (std::strncmp(toplevel, window, length))
        return false;
    const char* rest = toplevel + length;
    if (*rest == '\0')
        return true;
    if (std::strncmp(rest, " <", 2) || rest[2] < '0' || rest[2] > '9')
        return false;
    rest += 2;
    while (*rest >= '0' && *rest <= '9')
        ++rest;
    return rest[0] == '>' && (rest[1] == '\0' || !std::strcmp(rest + 1, "\xE2\x80\x8E"));
}

// The X windows of a toplevel's title: how many, and the one `rank` places in among those a
// taskbar shows (0 when fewer are shown).
ULONG WindowsTitled(const char* title, ULONG rank, HWND* shown) {
    ULONG count = 0, listed = 0;
    *shown = 0;
    for (ULONG j = 0; j < xCount; ++j) {
        const SWCNTRL& window = xBlock.aswentry[j].swctl;
        if (!SameTitle(title, window.szSwtitle))
            continue;
        ++count;
        if (window.uchVisibility == SWL_VISIBLE && listed++ == rank)
            *shown = window.hwnd;
    }
    return count;
}

// Ties each toplevel that stands for X windows, and leaves out those whose X window a taskbar
// does not show. Returns the number of entries kept.
ULONG TieToplevels(SWBLOCK* block, ULONG count) {
    ULONG kept = 0;
    for (ULONG i = 0; i < count; ++i) {
        const SWENTRY& entry = block->aswentry[i];
        const char* title = entry.swctl.szSwtitle;
        ULONG rank = 0, toplevels = 0;
        for (ULONG k = 0; k < count; ++k) {
            if (!std::strcmp(block->aswentry[k].swctl.szSwtitle, title)) {
                rank += k < i;
                ++toplevels;
            }
        }
        HWND shown;
        ULONG windows = WindowsTitled(title, rank, &shown);
        if (windows == toplevels && !shown)
            continue; // a dock, a window kept off the taskbar, or the run's own
        if (entry.swctl.uchVisibility == SWL_INVISIBLE && !(windows == toplevels && shown))
            continue; // one of the compositor's own
        if (windows != 0) {
            Tie& tie = ties[tieCount++];
            tie.toplevel = entry.swctl.hwnd;
            tie.window = windows == toplevels ? shown : 0;
            std::memcpy(tie.title, title, sizeof tie.title);
        }
        block->aswentry[kept++] = entry;
    }
    return kept;
}

// Without X windows to show them, the toplevels marked to be left out are.
ULONG DropUnshown(SWBLOCK* block, ULONG count) {
    ULONG kept = 0;
    for (ULONG i = 0; i < count; ++i)
        if (block->aswentry[i].swctl.uchVisibility != SWL_INVISIBLE)
            block->aswentry[kept++] = block->aswentry[i];
    return kept;
}

ULONG Snapshot(SWBLOCK* block, ULONG capacity) {
    ULONG count = inner->snapshot(block, capacity);
    tieCount = 0;
    if (count == 0 || !ReadXwayland())
        return DropUnshown(block, count);
    return TieToplevels(block, count);
}

const Tie* TieOf(HWND toplevel) {
    for (ULONG i = 0; i < tieCount; ++i)
        if (ties[i].toplevel == toplevel)
            return &ties[i];
    return nullptr;
}

// An unsure tie: the compositor may close it only if no X window of its title would be killed.
bool EveryWindowTitledTakes(const char* title, DesktopRequest request) {
    for (ULONG j = 0; j < xCount; ++j) {
        HWND window = xBlock.aswentry[j].swctl.hwnd;
        if (SameTitle(title, xBlock.aswentry[j].swctl.szSwtitle) &&
            !OnX([&] { return xwaylandWindows.takes(window, request); }))
            return false;
    }
    return true;
}

ULONG Post(HWND hwnd, DesktopRequest request) {
    const Tie* tie = TieOf(hwnd);
    if (!tie)
        return inner->post(hwnd, request);
    if (tie->window)
        return OnX([&] { return xwaylandWindows.post(tie->window, request); });
    if (request == kRequestSave || !EveryWindowTitledTakes(tie->title, request))
        return ERR_NOT_ACCEPTED;
    return inner->post(hwnd, request);
}

void Disconnect() {
    if (connected)
        OnX([] {
            xwaylandWindows.disconnect();
            return 0;
        });
    connected = false;
    notXwayland = false;
    tieCount = 0;
    inner->disconnect();
}

bool StoppedAnswering() {
    return inner->stoppedAnswering && inner->stoppedAnswering();
}

const Desktop withXwayland = {nullptr, Snapshot, Post, Disconnect, StoppedAnswering, Process};

} // namespace

const Desktop* WithXwayland(const Desktop* desktop) {
    if (!desktop || desktop == &x11Desktop)
        return desktop;
    inner = desktop;
    return &withXwayland;
}
