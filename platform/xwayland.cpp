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
#include "platform/xwayland_tie.h"

namespace {

const Desktop* inner;
bool notXwayland; // the display is another X server, or none: not asked again this run
bool connected;
SWBLOCK xBlock;
ULONG xCount;
SWBLOCK kept;
XwaylandTie ties[SWBLOCK_MAX_ENTRIES];
ULONG tieCount;

uint32_t Process() {
    return inner->process ? inner->process() : 0;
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

// Reads the X windows into xBlock and xCount, when there are any to read.
void ReadXwayland() {
    if (notXwayland || !ClientConnected())
        return;
    if (!connected) {
        connected = OnX([] { return xwaylandWindows.connect(Process()); });
        notXwayland = !connected;
        if (!connected)
            return;
    }
    xCount = OnX([] { return xwaylandWindows.snapshot(&xBlock, SWBLOCK_MAX_ENTRIES); });
}

// Without X windows, nothing is tied, and the toplevels marked to be left out are.
ULONG Snapshot(SWBLOCK* block, ULONG capacity) {
    ULONG count = inner->snapshot(block, capacity);
    xCount = 0;
    if (count != 0)
        ReadXwayland();
    count = TieToplevels(block, count, &xBlock, xCount, &kept, ties, &tieCount);
    std::memcpy(block->aswentry, kept.aswentry, count * sizeof(SWENTRY));
    return count;
}

const XwaylandTie* TieOf(HWND toplevel) {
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
    const XwaylandTie* tie = TieOf(hwnd);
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
