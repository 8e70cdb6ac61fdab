// The desktop operations on sway, through its own IPC socket, which names each view's process,
// shell and X window: what the wlroots list lacks to leave out the run's own terminal and to tell
// an X program's window from a native one. The list is the layout tree (GET_TREE); quit is the
// `kill` command on the view's container, which sway turns into the client's close request; there
// is no save request. The socket is taken only when the compositor of the session's Wayland
// socket is the process that listens on it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/judge.h"
#include "platform/processes.h"
#include "platform/run_hosts.h"
#include "platform/sway/tree.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/wlr_titles.h"

namespace {

constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetTree = 4;
// A tree of thousands of views is a few MB; a reply that announces more is no layout tree, and is
// refused before it is read.
constexpr size_t kMaxReply = 16u << 20;
constexpr size_t kMaxViews = 4096;
constexpr size_t kHeaderSize = 14;
constexpr size_t kFirstInput = 64u << 10;
constexpr size_t kKillSize = 32; // ";[con_id=4294967295] kill"
constexpr uint32_t kSubscribe = 2;
constexpr uint32_t kWindowEvent = 0x80000003;

struct Known {
    uint32_t con;
    HWND id;
};

int ipc = -1;
// sway's socket is there and not connected to yet.
bool ipcDeferred;
uint32_t compositor;
// The socket's path, and a second connection subscribed to window events for the wait: -1 until
// a wait asks for it, -2 once it cannot be had.
char ipcPath[600];
int events = -1;
char eventInput[64 << 10];
size_t eventBytes;
// What sway sent and is not read yet: [unread, received) of input. A reply is handed on where it
// lies, reply for replyLength bytes.
char* input;
size_t inputSize, unread, received;
const char* reply;
size_t replyLength;
// A message to sway: the pass's command list at most.
char batch[kHeaderSize + kMaxPassRequests * kKillSize];
SwayView views[kMaxViews];
Known known[kMaxViews], nextKnown[kMaxViews];
size_t knownCount;
// The containers whose titles held what the run looks for at the last tree.
WatchedWindows matching;
// The last tree was read since the run last waited, on this connection.
bool treeStands;
// Looked for with the first tree: a run that reads none needs them not.
RunHosts hosts;
bool hostsFound;

void* HandleOf(uint32_t con) {
    return reinterpret_cast<void*>(uintptr_t{con});
}

// Lays out one message at `at`; its size.
size_t PutMessage(char* at, uint32_t type, const char* payload, uint32_t length) {
    std::memcpy(at, "i3-ipc", 6);
    std::memcpy(at + 6, &length, 4);
    std::memcpy(at + 10, &type, 4);
    std::memcpy(at + kHeaderSize, payload, length);
    return kHeaderSize + length;
}

// A socket that broke is closed, and what was left unread of it dropped.
bool Broken() {
    close(ipc);
    ipc = -1;
    unread = received = 0;
    return false;
}

// Connects to ipcPath, once a connect deferred it; false when that is not the compositor's.
bool ReachIpc() {
    if (ipc >= 0 || !ipcDeferred)
        return ipc >= 0;
    ipcDeferred = false;
    ipc = ConnectUnixSocket(ipcPath, false);
    if (ipc >= 0 && PeerProcess(ipc) != compositor) {
        close(ipc);
        ipc = -1;
    }
    return ipc >= 0;
}

// The socket is the one the answer bound shuts down while sway is asked.
bool Send(const char* bytes, size_t length) {
    if (!ReachIpc())
        return false;
    int watched = WatchedConnection();
    WatchConnection(ipc);
    while (length > 0) {
        ssize_t n = send(ipc, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EINTR && !AnswerBoundRanOut())) {
            break;
        }
    }
    WatchConnection(watched);
    return length == 0 || Broken();
}

// Reads until at least need bytes are unread, taking whatever else sway has sent with them.
bool Fill(size_t need) {
    if (received - unread >= need)
        return true;
    if (unread > 0) {
        std::memmove(input, input + unread, received - unread);
        received -= unread;
        unread = 0;
    }
    if (need > inputSize) {
        size_t size = std::max({need, 2 * inputSize, kFirstInput});
        char* grown = static_cast<char*>(std::realloc(input, size));
        if (!grown)
            return false;
        input = grown;
        inputSize = size;
    }
    while (received < need) {
        ssize_t n = read(ipc, input + received, inputSize - received);
        if (n > 0) {
            // A sway that keeps answering is waited for: the bound measures its silence.
            AnswerHeard();
            received += static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EINTR && !AnswerBoundRanOut())) {
            return false;
        }
    }
    return true;
}

// The next reply, which must answer a message of that type.
bool Receive(uint32_t type) {
    if (ipc < 0)
        return false;
    int watched = WatchedConnection();
    WatchConnection(ipc);
    uint32_t length = 0, replyType = 0;
    bool ok = Fill(kHeaderSize) && !std::memcmp(input + unread, "i3-ipc", 6);
    if (ok) {
        std::memcpy(&length, input + unread + 6, 4);
        std::memcpy(&replyType, input + unread + 10, 4);
        ok = replyType == type && length <= kMaxReply && Fill(kHeaderSize + length);
    }
    WatchConnection(watched);
    if (!ok)
        return Broken();
    reply = input + unread + kHeaderSize;
    replyLength = length;
    unread += kHeaderSize + length;
    return true;
}

// A view changed or new since the last tree: its record brought up to date.
void Update(HWND id, const SwayView& view) {
    ToplevelTitle(id, view.title);
    ToplevelProcess(id, view.pid);
    ToplevelClient(id, view.identity, view.xWindow);
    ToplevelRunHost(id, ProcessRunHost(view.pid, hosts));
    ToplevelDone(id);
}

// Containers, once made, keep their id, and sway gives each new one a higher id: the views
// sorted by it are matched against the records in one walk, and new ones are announced in the
// order sway made them.
bool Refresh() {
    if (!hostsFound)
        FindRunHosts(&hosts, compositor);
    hostsFound = true;
    size_t count = 0;
    char message[kHeaderSize];
    if (!Send(message, PutMessage(message, kGetTree, "", 0)) || !Receive(kGetTree) ||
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
    StartWatch(&matching);
    for (size_t i = 0; i < count; ++i)
        WatchIfMatching(&matching, views[i].con, views[i].title);
    return true;
}

// The kills of a pass as one command list, "[con_id=1] kill;[con_id=2] kill": sway runs each
// with its own criteria and answers with one result each, in order, in one reply. A result that
// failed on a container sway listed says that it has gone since.
void Close(void* const* handles, ULONG count, ULONG* codes) {
    static char commands[kMaxPassRequests * kKillSize + 1];
    static bool succeeded[kMaxPassRequests];
    size_t length = 0;
    for (ULONG i = 0; i < count; ++i)
        length += static_cast<size_t>(std::snprintf(
            commands + length, sizeof commands - length, "%s[con_id=%u] kill", i ? ";" : "",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(handles[i]))));
    size_t results = 0;
    bool answered =
        Send(batch, PutMessage(batch, kRunCommand, commands, static_cast<uint32_t>(length))) &&
        Receive(kRunCommand) &&
        ReadSwayCommandResults(reply, replyLength, succeeded, kMaxPassRequests, &results);
    for (ULONG i = 0; i < count; ++i)
        codes[i] = !answered || i >= results ? ERR_NOT_CONNECTED
                   : succeeded[i]            ? 0
                                             : ERR_INVALID_HWND;
}

void Release() {
    if (ipc >= 0)
        close(ipc);
    ipc = -1;
    ipcDeferred = false;
    if (events >= 0)
        close(events);
    events = -1;
    eventBytes = 0;
    std::free(input);
    input = nullptr;
    reply = nullptr;
    inputSize = unread = received = replyLength = 0;
    knownCount = 0;
    treeStands = false;
    ForgetToplevels();
    WlrTitlesRelease();
}

// The IPC socket of the compositor at the other end of the session's Wayland socket, when that
// is sway: it names its socket sway-ipc.UID.PID.sock, in the folder of the Wayland socket;
// SWAYSOCK is the session's word for it, taken where that socket is not there and only if it
// accepts. sway's own socket is first connected to for the first tree, where one that accepts
// nobody is a sway that did not give its list.
bool Connect() {
    if (std::getenv("WAYLAND_SOCKET")) // a connection handed over is for the Wayland lists
        return false;
    char path[512];
    // A compositor that accepts nobody for now is waited for, within the bound.
    int wayland = ConnectSessionWayland(path, sizeof path, true);
    compositor = wayland >= 0 ? PeerProcess(wayland) : 0;
    // Kept for the titles of its toplevel list.
    WlrTitlesTake(wayland);
    struct stat owner;
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/%u", compositor);
    // Not sway's: the connection, still unused, is the one the Wayland lists would make.
    if (compositor == 0 || stat(proc, &owner) != 0) {
        SpareSessionWayland(WlrTitlesGiveBack());
        return false;
    }
    *std::strrchr(path, '/') = '\0';
    char socketPath[600];
    std::snprintf(socketPath, sizeof socketPath, "%s/sway-ipc.%u.%u.sock", path,
                  static_cast<unsigned>(owner.st_uid), compositor);
    // sway's own socket is connected to with the first tree: a find whose titles hold nothing
    // asks sway nothing more. SWAYSOCK, a name the session gives, is checked at once.
    struct stat socketFile;
    bool there = stat(socketPath, &socketFile) == 0 && S_ISSOCK(socketFile.st_mode);
    const char* named = std::getenv("SWAYSOCK");
    std::snprintf(ipcPath, sizeof ipcPath, "%s", there || !named ? socketPath : named);
    ipcDeferred = true;
    if (!there && !(named && ReachIpc())) {
        SpareSessionWayland(WlrTitlesGiveBack());
        return false;
    }
    hostsFound = false;
    knownCount = unread = received = 0;
    return true;
}

// The list was read once this run.
bool listed;

// After a drop: a connection that proves not to be sway's is let go, as no choice follows.
bool Reconnect() {
    Release();
    bool connected = Connect();
    DropSpareSessionWayland();
    return connected;
}

// A socket that drops after a list was read is connected to again: only a sway that is gone has
// taken its windows with it. One that drops before the first list tells nothing of its windows,
// which an empty list would read as "no match": the run says so.
// The tree is sway's costliest answer, some milliseconds for a few hundred windows: where its
// toplevel list shows no title that holds what the run looks for, nothing else of the windows is
// needed. The wait's looks take the titles as the list's events told them, with no round trip:
// a close there is a window gone, but while a title holds, the tree decides, as the list may
// show windows for seconds after they left it (sway 1.12 closing 300 windows of one client:
// 10 s without a word on the Wayland socket, while IPC answers).
ULONG Snapshot(DesktopWindow* windows, ULONG capacity) {
    const char* lookedFor = DesktopLookedFor();
    Knowledge titlesHold = !lookedFor       ? kNotKnown
                           : DesktopAsked() ? WlrTitlesHeld()
                                            : WlrTitlesHold(lookedFor);
    if (titlesHold == kKnownNo) {
        listed = true;
        return 0;
    }
    // A compositor silent on one socket is not asked on the other: its silence is said after.
    if (AnswerBoundRanOut())
        return 0;
    // The wait's first look, right after the pass, takes the find's tree: the windows were only
    // just asked, and the wait hears them go.
    if (DesktopAsked() && treeStands)
        return StoreToplevels(windows, capacity);
    bool wasListed = listed;
    if (Refresh() || (wasListed && !AnswerBoundRanOut() && Reconnect() && Refresh())) {
        listed = true;
        treeStands = true;
        return StoreToplevels(windows, capacity);
    }
    if (!listed && !AnswerBoundRanOut())
        std::fprintf(stderr, "appquit: the compositor closed the connection before its window "
                             "list was read, so nothing is known of its windows, see appquit(1)\n");
    listed = true;
    return 0;
}

// The kills of a pass; a save has no command, and a view gone since the list no container.
void Post(const PostRequest* requests, ULONG count, ULONG* codes) {
    static void* handles[kMaxPassRequests];
    static ULONG closeCodes[kMaxPassRequests], at[kMaxPassRequests];
    ULONG closes = 0;
    for (ULONG i = 0; i < count; ++i) {
        void* handle = ToplevelHandle(requests[i].hwnd);
        codes[i] = requests[i].request == kRequestSave ? ERR_NOT_ACCEPTED
                   : !handle                           ? ERR_INVALID_HWND
                                                       : 0;
        if (requests[i].request == kRequestQuit && handle) {
            at[closes] = i;
            handles[closes++] = handle;
        }
    }
    if (closes == 0)
        return;
    AnswerHeard();
    Close(handles, closes, closeCodes);
    for (ULONG k = 0; k < closes; ++k)
        codes[at[k]] = closeCodes[k];
}

void Disconnect() {
    Release();
    listed = false;
}

uint32_t Compositor() {
    return ipc >= 0 ? compositor : 0;
}

// A second connection that sway tells of every window's changes. Made when the first wait asks
// (a run whose windows went at once costs sway no events): a window that closed before it was
// made is seen by the look that follows at once.
bool Subscribe() {
    events = ConnectUnixSocket(ipcPath, false);
    static const char kWindows[] = "[\"window\"]";
    char message[kHeaderSize + sizeof kWindows];
    size_t length = PutMessage(message, kSubscribe, kWindows, sizeof kWindows - 1);
    if (events < 0 || PeerProcess(events) != compositor ||
        send(events, message, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) {
        if (events >= 0)
            close(events);
        events = -2;
        return false;
    }
    eventBytes = 0;
    return true;
}

// Whether a window event may end the wait: one of the windows that matched at the last look
// closed and none of them is left, or one of them took another title. Without a search, any
// close.
bool EndsTheWatch(const char* payload, size_t length) {
    char change[8];
    SwayView view;
    if (!ReadSwayWindowEvent(payload, length, change, sizeof change, &view))
        return true; // not understood: looked at
    bool closed = !std::strcmp(change, "close"), retitled = !std::strcmp(change, "title");
    if (!matching.watching || !(closed || retitled))
        return closed;
    return retitled ? Watched(matching, view.con) : WatchedWent(&matching, view.con);
}

// Takes the whole messages of what sway sent on the event connection: whether they may end the
// wait. The reply to the subscription and other changes are passed over.
bool TakeEvents() {
    bool ends = false;
    size_t at = 0;
    while (eventBytes - at >= kHeaderSize) {
        uint32_t length, type;
        std::memcpy(&length, eventInput + at + 6, 4);
        std::memcpy(&type, eventInput + at + 10, 4);
        if (kHeaderSize + size_t{length} > sizeof eventInput) {
            // Larger than any window event: it is not read, and the wait looks again.
            close(events);
            events = -2;
            return true;
        }
        if (eventBytes - at < kHeaderSize + length)
            break;
        if (type == kWindowEvent && EndsTheWatch(eventInput + at + kHeaderSize, length))
            ends = true;
        at += kHeaderSize + length;
    }
    std::memmove(eventInput, eventInput + at, eventBytes - at);
    eventBytes -= at;
    return ends;
}

bool ReadWindowEvents() {
    ssize_t n = read(events, eventInput + eventBytes, sizeof eventInput - eventBytes);
    if (n <= 0) {
        close(events);
        events = -2;
        return false;
    }
    eventBytes += static_cast<size_t>(n);
    return TakeEvents();
}

// The wlroots list, read for the titles, tells of each close and new title at no cost to sway;
// sway's window events carry each container's whole record, made for every window that goes.
// They are asked for only where the list is not followed.
ULONG AwaitChange(ULONG msec) {
    treeStands = false;
    if (WlrTitlesFollowed())
        return WlrTitlesAwait(msec);
    if (events == -1 && ipc >= 0 && Subscribe())
        return msec;
    unsigned long left = msec;
    while (events >= 0 && left > 0) {
        left = AwaitReadable(events, left);
        if (left > 0 && events >= 0 && ReadWindowEvents())
            return static_cast<ULONG>(left);
    }
    DosSleep(static_cast<ULONG>(left));
    return 0;
}

} // namespace

const Desktop swayDesktop = {Connect, Snapshot, Post, Disconnect, nullptr, Compositor, AwaitChange};
