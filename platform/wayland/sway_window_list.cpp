// sway's windows through its own IPC socket, which names each view's process, shell and X window:
// what the wlroots list lacks to leave out the run's own terminal and to tell an X program's
// window from a native one. The list is the layout tree (GET_TREE); quit is the `kill` command
// on the view's container, which sway turns into the client's close request. The socket is
// taken only when the compositor of the Wayland socket is the process that listens on it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/run_hosts.h"
#include "platform/wayland/sway_tree.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/window_list.h"

namespace {

constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetTree = 4;
// A tree of thousands of views is a few MB; a reply beyond this is no layout tree.
constexpr size_t kMaxReply = 64u << 20;
constexpr size_t kMaxViews = 4096;
// The run's own terminal: a taskbar entry the run never asks.
constexpr unsigned kHostsTheRun = 2;

struct Known {
    uint32_t con;
    HWND id;
};

int ipc = -1;
uint32_t compositor;
char* reply;
size_t replySize;
size_t replyLength;
SwayView views[kMaxViews];
Known known[kMaxViews], nextKnown[kMaxViews];
size_t knownCount;
RunHosts hosts;

void* HandleOf(uint32_t con) {
    return reinterpret_cast<void*>(uintptr_t{con});
}

// Sends or receives the whole of data; false once the socket broke or the bound ran out.
bool Transfer(void* data, size_t length, bool sending) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        ssize_t n = sending ? send(ipc, p, length, MSG_NOSIGNAL) : read(ipc, p, length);
        if (n < 0 && errno == EINTR && !AnswerBoundRanOut())
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The socket is the one the answer bound shuts down while sway is asked; one that broke is
// closed.
bool Watched(bool (*step)(uint32_t type, const char* payload), uint32_t type, const char* payload) {
    if (ipc < 0)
        return false;
    int watched = WatchedConnection();
    WatchConnection(ipc);
    bool ok = step(type, payload);
    WatchConnection(watched);
    if (!ok) {
        close(ipc);
        ipc = -1;
    }
    return ok;
}

bool SendStep(uint32_t type, const char* payload) {
    char header[14];
    uint32_t length = static_cast<uint32_t>(std::strlen(payload));
    std::memcpy(header, "i3-ipc", 6);
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &type, 4);
    return Transfer(header, sizeof header, true) &&
           Transfer(const_cast<char*>(payload), length, true);
}

// Reads the reply to a message of that type into reply.
bool ReceiveStep(uint32_t type, const char*) {
    char header[14];
    uint32_t length = 0, replyType = 0;
    bool ok = Transfer(header, sizeof header, false) && !std::memcmp(header, "i3-ipc", 6);
    if (ok) {
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&replyType, header + 10, 4);
        ok = replyType == type && length <= kMaxReply;
    }
    if (ok && length + 1 > replySize) {
        char* grown = static_cast<char*>(std::realloc(reply, length + 1));
        ok = grown != nullptr;
        if (ok) {
            reply = grown;
            replySize = length + 1;
        }
    }
    ok = ok && Transfer(reply, length, false);
    replyLength = ok ? length : 0;
    return ok;
}

bool Send(uint32_t type, const char* payload) {
    return Watched(SendStep, type, payload);
}

bool Receive(uint32_t type) {
    return Watched(ReceiveStep, type, "");
}

// A view changed or new since the last tree: its record brought up to date.
void Update(HWND id, const SwayView& view) {
    ToplevelTitle(id, view.title);
    ToplevelProcess(id, view.pid);
    ToplevelClient(id, view.client, view.xWindow);
    ToplevelHidden(id, kHostsTheRun, view.pid != 0 && IsRunHost(hosts, view.pid));
    ToplevelDone(id);
}

// Containers, once made, keep their id, and sway gives each new one a higher id: the views
// sorted by it are matched against the records in one walk, and new ones are announced in the
// order sway made them.
bool Refresh() {
    size_t count = 0;
    if (!Send(kGetTree, "") || !Receive(kGetTree) ||
        !ReadSwayViews(reply, replyLength, views, kMaxViews, &count))
        return false;
    std::sort(views, views + count,
              [](const SwayView& a, const SwayView& b) { return a.con < b.con; });
    size_t k = 0, next = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && views[i].con == views[i - 1].con)
            continue;
        while (k < knownCount && known[k].con < views[i].con)
            ToplevelClosed(known[k++].id);
        HWND id;
        if (k < knownCount && known[k].con == views[i].con)
            id = known[k++].id;
        else if (!(id = ToplevelAnnounced(HandleOf(views[i].con))))
            continue;
        Update(id, views[i]);
        nextKnown[next++] = {views[i].con, id};
    }
    while (k < knownCount)
        ToplevelClosed(known[k++].id);
    std::memcpy(known, nextKnown, next * sizeof(Known));
    knownCount = next;
    return true;
}

// Every kill of the pass written before the first reply is read: sway answers each in turn,
// and the bound starts again with every reply, so a sway busy with many closes is waited for.
void Close(void* const* handles, ULONG count, ULONG* codes) {
    ULONG sent = 0;
    for (; sent < count; ++sent) {
        char command[48];
        std::snprintf(command, sizeof command, "[con_id=%u] kill",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(handles[sent])));
        if (!Send(kRunCommand, command))
            break;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (i >= sent || !Receive(kRunCommand)) {
            codes[i] = ERR_NOT_CONNECTED;
            continue;
        }
        AnswerHeard();
        // The one failure of a command on a container that sway listed: it has gone since.
        codes[i] = SwayCommandsSucceeded(reply, replyLength) ? 0 : ERR_INVALID_HWND;
    }
}

void Release() {
    if (ipc >= 0)
        close(ipc);
    ipc = -1;
    std::free(reply);
    reply = nullptr;
    replySize = replyLength = 0;
    knownCount = 0;
}

} // namespace

bool SwayConnect(uint32_t process, const char* folder) {
    compositor = process;
    struct stat owner;
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/%u", compositor);
    if (compositor == 0 || stat(proc, &owner) != 0)
        return false;
    // sway names its socket sway-ipc.UID.PID.sock; SWAYSOCK is the session's word for it. One
    // that accepts nobody is no sway to ask.
    char path[512];
    std::snprintf(path, sizeof path, "%s/sway-ipc.%u.%u.sock", folder,
                  static_cast<unsigned>(owner.st_uid), compositor);
    ipc = WireConnectTo(path, false);
    const char* named = std::getenv("SWAYSOCK");
    if (ipc < 0 && named)
        ipc = WireConnectTo(named, false);
    if (ipc >= 0 && PeerProcess(ipc) != compositor) {
        close(ipc);
        ipc = -1;
    }
    if (ipc < 0)
        return false;
    FindRunHosts(&hosts, compositor);
    knownCount = 0;
    return true;
}

uint32_t SwayCompositor() {
    return ipc >= 0 ? compositor : 0;
}

const WindowList swayWindowList = {
    nullptr, nullptr, nullptr, nullptr, Refresh, Close, Release, true,
};
