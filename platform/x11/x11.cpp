// The desktop operations on X11 with libxcb. The task list is the window manager's
// _NET_CLIENT_LIST when an EWMH window manager is really running, else the ICCCM client windows,
// else the viewable top-level windows; of those, the ones a taskbar shows, less the windows that
// host the run. Every batch of requests is sent before its first reply is read, so a snapshot
// costs the same few round trips whatever the number of windows.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/judge.h"
#include "platform/run_hosts.h"
#include "platform/title_field.h"
#include "platform/x11/title_text.h"
#include "platform/x11/x11.h"
#include "platform/x11/xcb_calls.h"

namespace {

constexpr xcb_window_t kNoWindow = XCB_WINDOW_NONE;
constexpr xcb_atom_t kNoAtom = XCB_ATOM_NONE;

#define APPQUIT_ATOMS(X)                                                                           \
    X(_NET_SUPPORTING_WM_CHECK)                                                                    \
    X(_NET_CLIENT_LIST)                                                                            \
    X(_NET_WM_NAME)                                                                                \
    X(UTF8_STRING)                                                                                 \
    X(COMPOUND_TEXT)                                                                               \
    X(WM_STATE)                                                                                    \
    X(WM_PROTOCOLS)                                                                                \
    X(WM_DELETE_WINDOW)                                                                            \
    X(WM_SAVE_YOURSELF)                                                                            \
    X(_NET_WM_PID)                                                                                 \
    X(_NET_WM_STATE)                                                                               \
    X(_NET_WM_STATE_SKIP_TASKBAR)                                                                  \
    X(_NET_WM_WINDOW_TYPE)                                                                         \
    X(_NET_WM_WINDOW_TYPE_NORMAL)                                                                  \
    X(_NET_WM_WINDOW_TYPE_DIALOG)                                                                  \
    X(_NET_WM_WINDOW_TYPE_UTILITY)                                                                 \
    X(_NET_WM_WINDOW_TYPE_DESKTOP)                                                                 \
    X(_NET_WM_WINDOW_TYPE_DOCK)                                                                    \
    X(_NET_WM_WINDOW_TYPE_TOOLBAR)                                                                 \
    X(_NET_WM_WINDOW_TYPE_MENU)                                                                    \
    X(_NET_WM_WINDOW_TYPE_SPLASH)                                                                  \
    X(_NET_WM_WINDOW_TYPE_DROPDOWN_MENU)                                                           \
    X(_NET_WM_WINDOW_TYPE_POPUP_MENU)                                                              \
    X(_NET_WM_WINDOW_TYPE_TOOLTIP)                                                                 \
    X(_NET_WM_WINDOW_TYPE_NOTIFICATION)                                                            \
    X(_NET_WM_WINDOW_TYPE_COMBO)                                                                   \
    X(_NET_WM_WINDOW_TYPE_DND)

enum AtomIndex {
#define APPQUIT_ATOM_INDEX(name) name,
    APPQUIT_ATOMS(APPQUIT_ATOM_INDEX) kAtomCount
};

const char* const kAtomNames[] = {
#define APPQUIT_ATOM_NAME(name) #name,
    APPQUIT_ATOMS(APPQUIT_ATOM_NAME)};

// Windows looked at in one snapshot; far more than fit in the block, so that windows that
// vanish or are not clients still leave the block full.
constexpr uint32_t kMaxCandidates = 4096;
// Bytes of a title property read: enough for 63 bytes of title after any escape sequences.
constexpr uint32_t kTitleLongs = 64;
// Atoms read of a window's type and state lists; real windows carry a handful.
constexpr uint32_t kAtomListLongs = 32;
// Bytes of WM_CLIENT_MACHINE read: more than any host name (64 bytes on Linux).
constexpr uint32_t kMachineLongs = 64;
// Frames nest a client this deep at most (mwm: frame, then a frame child, then the client).
constexpr int kMaxFrameDepth = 8;
// The windows that contain the one named by WINDOWID (the terminal's own window sits inside
// its top-level window), up to the root.
constexpr int kMaxOwnWindows = 16;

constexpr uint32_t kWithdrawnState = 0;
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;

// X-Resource's answer for every client's process (QueryClientIds, below).
constexpr uint32_t kMaxClients = 1024;

// What a connection knows of its server and the run, all of it let go with the connection.
struct XServer {
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_atom_t atoms[kAtomCount];
    xcb_window_t ownWindows[kMaxOwnWindows];
    int ownWindowCount;
    RunHosts runHosts;
    // This machine's name, as clients name it in WM_CLIENT_MACHINE.
    char hostName[256];
    // The client windows the latest task list held: one that the next list leaves out is looked
    // at again, as a window manager that restarts lists none of them for a moment.
    xcb_window_t listedBefore[kMaxListedWindows];
    ULONG listedBeforeCount;
    // Each client's resource base and process, as the server knows them.
    uint32_t clientBases[kMaxClients];
    uint32_t clientPids[kMaxClients];
    uint32_t clientCount;
    // Whether the root tells this connection of changes (Listen).
    bool listening;
};
XServer x;

// Per-snapshot work space, static so that a snapshot allocates nothing of its own.
xcb_window_t candidates[kMaxCandidates];
uint32_t candidateCount;
xcb_get_property_cookie_t stateCookies[kMaxCandidates];
xcb_get_window_attributes_cookie_t attributeCookies[kMaxCandidates];
xcb_query_tree_cookie_t treeCookies[kMaxCandidates];
// The frame search: the windows of one level and of the next, each with the index of the
// top-level window it lies in, and what each top-level window stands for.
xcb_window_t levelWindows[2][kMaxCandidates];
uint32_t levelTops[2][kMaxCandidates];
xcb_window_t frameClient[kMaxCandidates];
bool frameSearched[kMaxCandidates];
// The requests of one batch of titles, one set per entry.
xcb_get_property_cookie_t netNameCookies[kMaxListedWindows];
xcb_get_property_cookie_t typeCookies[kMaxListedWindows];
xcb_get_property_cookie_t netStateCookies[kMaxListedWindows];
xcb_get_property_cookie_t pidCookies[kMaxListedWindows];
xcb_get_property_cookie_t machineCookies[kMaxListedWindows];
xcb_get_property_cookie_t transientCookies[kMaxListedWindows];
xcb_get_property_cookie_t nameCookies[kMaxListedWindows];
ULONG legacySlots[kMaxListedWindows];

xcb_get_property_cookie_t GetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                      uint32_t longs) {
    return xcb.get_property(x.connection, 0, window, property, type, 0, longs);
}

// A reply, or null when the window is gone or the server refused. The error is taken and freed
// here: left unread, it would wait in the event queue for the rest of the run.
template <typename Reply, typename Cookie>
Reply* ReplyTo(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply* reply = read(x.connection, cookie, &error);
    std::free(error);
    return reply;
}

// Sends the whole batch now. Waiting for a reply sends only as far as that request, so the part
// of a large batch that did not fit xcb's buffer would wait for another round trip.
void SendBatch() {
    xcb.flush(x.connection);
}

xcb_get_property_reply_t* PropertyReply(xcb_get_property_cookie_t cookie) {
    return ReplyTo(xcb.get_property_reply, cookie);
}

// The values of a 32-bit property of the given type, and how many there are; none when the
// reply is missing or of another kind.
const uint32_t* Values32(const xcb_get_property_reply_t* reply, xcb_atom_t type, int* count) {
    *count = 0;
    if (!reply || reply->type != type || reply->format != 32)
        return nullptr;
    *count = xcb.get_property_value_length(reply) / 4;
    return static_cast<const uint32_t*>(
        xcb.get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
}

// The first window of a WINDOW property, or 0.
xcb_window_t FirstWindow(xcb_get_property_reply_t* reply) {
    int count;
    const uint32_t* values = Values32(reply, XCB_ATOM_WINDOW, &count);
    return count > 0 ? values[0] : kNoWindow;
}

// WM_STATE as read with one long: whether the window carries it, and its state.
bool ReadWmState(xcb_get_property_cookie_t cookie, uint32_t* state) {
    xcb_get_property_reply_t* reply = PropertyReply(cookie);
    bool present = reply && reply->type != kNoAtom;
    int count;
    const uint32_t* values = Values32(reply, present ? reply->type : kNoAtom, &count);
    *state = count > 0 ? values[0] : kWithdrawnState;
    std::free(reply);
    return present;
}

xcb_get_property_cookie_t RequestWmState(xcb_window_t window) {
    return GetProperty(window, x.atoms[WM_STATE], XCB_GET_PROPERTY_TYPE_ANY, 1);
}

// A client in the normal or iconic state is running; a withdrawn one is hidden by its client.
bool Running(uint32_t state) {
    return state == kNormalState || state == kIconicState;
}

// The EWMH client list, when the window that _NET_SUPPORTING_WM_CHECK names exists and names
// itself; a window manager that has exited leaves a stale list behind. The check rides in the
// same round trip as the titles: this only sends it and returns its cookie. False when the root
// names no such window or holds no list.
bool RequestClientList(xcb_get_property_cookie_t* checkCookie, xcb_window_t* checkWindow) {
    xcb_get_property_cookie_t check =
        GetProperty(x.root, x.atoms[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 1);
    xcb_get_property_cookie_t list =
        GetProperty(x.root, x.atoms[_NET_CLIENT_LIST], XCB_ATOM_WINDOW, kMaxCandidates);
    xcb_get_property_reply_t* checkReply = PropertyReply(check);
    *checkWindow = FirstWindow(checkReply);
    std::free(checkReply);
    xcb_get_property_reply_t* listReply = PropertyReply(list);
    int count;
    const uint32_t* listed = Values32(listReply, XCB_ATOM_WINDOW, &count);
    bool found = *checkWindow != kNoWindow && listed;
    candidateCount = 0;
    if (found) {
        candidateCount = static_cast<uint32_t>(count) < kMaxCandidates ? count : kMaxCandidates;
        std::memcpy(candidates, listed, size_t{candidateCount} * sizeof candidates[0]);
    }
    std::free(listReply);
    if (!found)
        return false;
    *checkCookie = GetProperty(*checkWindow, x.atoms[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 1);
    return true;
}

// Asks each window's attributes and WM_STATE, all in one round trip, and appends to the
// candidates those that keep takes: a window that is gone has no attributes. windows may be the
// candidates themselves while none is kept yet: each is appended at or before its own place.
void AppendWhere(const xcb_window_t* windows, uint32_t n,
                 bool (*keep)(const xcb_get_window_attributes_reply_t& attributes, bool managed,
                              uint32_t state)) {
    for (uint32_t i = 0; i < n; ++i) {
        attributeCookies[i] = xcb.get_window_attributes(x.connection, windows[i]);
        stateCookies[i] = RequestWmState(windows[i]);
    }
    SendBatch();
    for (uint32_t i = 0; i < n; ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            ReplyTo(xcb.get_window_attributes_reply, attributeCookies[i]);
        uint32_t state;
        bool managed = ReadWmState(stateCookies[i], &state);
        if (attributes && keep(*attributes, managed, state) && candidateCount < kMaxCandidates)
            candidates[candidateCount++] = windows[i];
        std::free(attributes);
    }
}

// With no window manager: the viewable top-level windows that are not override-redirect, and
// those in the normal or iconic state, which a window manager that has exited may have left
// unmapped.
bool ShownOrRunning(const xcb_get_window_attributes_reply_t& attributes, bool managed,
                    uint32_t state) {
    return (attributes.map_state == XCB_MAP_STATE_VIEWABLE && !attributes.override_redirect) ||
           (managed && Running(state));
}

void CollectWithoutManager(uint32_t n) {
    AppendWhere(candidates, n, ShownOrRunning);
}

// Under a window manager: each of the n top-level windows stands for the first window of its
// tree, searched level by level, that carries WM_STATE: itself, or a client however deep its
// frame nests it. It counts when that client is running. One round trip per level.
void CollectStateClients(uint32_t n) {
    std::memcpy(levelWindows[0], candidates, n * sizeof candidates[0]);
    for (uint32_t i = 0; i < n; ++i) {
        levelTops[0][i] = i;
        frameClient[i] = kNoWindow;
        frameSearched[i] = false;
    }
    uint32_t count = n;
    for (int depth = 0, level = 0; depth < kMaxFrameDepth && count > 0; ++depth, level ^= 1) {
        const xcb_window_t* windows = levelWindows[level];
        const uint32_t* tops = levelTops[level];
        for (uint32_t k = 0; k < count; ++k) {
            stateCookies[k] = RequestWmState(windows[k]);
            treeCookies[k] = xcb.query_tree(x.connection, windows[k]);
        }
        SendBatch();
        uint32_t next = 0;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t state;
            bool managed = ReadWmState(stateCookies[k], &state);
            xcb_query_tree_reply_t* tree = ReplyTo(xcb.query_tree_reply, treeCookies[k]);
            uint32_t top = tops[k];
            if (managed && !frameSearched[top]) {
                frameSearched[top] = true;
                frameClient[top] = Running(state) ? windows[k] : kNoWindow;
            } else if (tree && !managed && !frameSearched[top]) {
                // A frame, shown or not (an iconified client's is unmapped): look inside.
                const xcb_window_t* children = xcb.query_tree_children(tree);
                int length = xcb.query_tree_children_length(tree);
                for (int c = 0; c < length && next < kMaxCandidates; ++c) {
                    levelWindows[level ^ 1][next] = children[c];
                    levelTops[level ^ 1][next++] = top;
                }
            }
            std::free(tree);
        }
        count = next;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (frameClient[i] != kNoWindow)
            candidates[candidateCount++] = frameClient[i];
}

// Without an EWMH window manager. Only a window manager selects SubstructureRedirect on the root;
// while one runs, its clients are the windows with WM_STATE, so that a frame it left behind for
// a client that has gone is never taken for a window. The root's attributes ride in the same
// round trip as its children.
void CollectTopLevelClients() {
    candidateCount = 0;
    xcb_get_window_attributes_cookie_t rootCookie = xcb.get_window_attributes(x.connection, x.root);
    xcb_query_tree_reply_t* tree =
        ReplyTo(xcb.query_tree_reply, xcb.query_tree(x.connection, x.root));
    xcb_get_window_attributes_reply_t* rootAttributes =
        ReplyTo(xcb.get_window_attributes_reply, rootCookie);
    bool managed =
        rootAttributes && (rootAttributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(rootAttributes);
    if (!tree)
        return;
    uint32_t n = static_cast<uint32_t>(xcb.query_tree_children_length(tree));
    if (n > kMaxCandidates)
        n = kMaxCandidates;
    std::memcpy(candidates, xcb.query_tree_children(tree), n * sizeof(xcb_window_t));
    std::free(tree);
    if (managed)
        CollectStateClients(n);
    else
        CollectWithoutManager(n);
}

// Sends the requests for the title and the taskbar facts of the candidates from `from` on, no
// more than fit in `room` entries; returns how many windows it asked about.
uint32_t RequestTitles(uint32_t from, ULONG room) {
    uint32_t count = candidateCount - from < room ? candidateCount - from : room;
    for (uint32_t k = 0; k < count; ++k) {
        xcb_window_t window = candidates[from + k];
        netNameCookies[k] =
            GetProperty(window, x.atoms[_NET_WM_NAME], XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs);
        typeCookies[k] =
            GetProperty(window, x.atoms[_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, kAtomListLongs);
        netStateCookies[k] =
            GetProperty(window, x.atoms[_NET_WM_STATE], XCB_ATOM_ATOM, kAtomListLongs);
        pidCookies[k] = GetProperty(window, x.atoms[_NET_WM_PID], XCB_ATOM_CARDINAL, 1);
        machineCookies[k] =
            GetProperty(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, kMachineLongs);
        transientCookies[k] = GetProperty(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
    }
    SendBatch();
    return count;
}

void DiscardTitles(uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        xcb.discard_reply(x.connection, netNameCookies[k].sequence);
        xcb.discard_reply(x.connection, typeCookies[k].sequence);
        xcb.discard_reply(x.connection, netStateCookies[k].sequence);
        xcb.discard_reply(x.connection, pidCookies[k].sequence);
        xcb.discard_reply(x.connection, machineCookies[k].sequence);
        xcb.discard_reply(x.connection, transientCookies[k].sequence);
    }
}

// A window's types as the judge tells them apart, at most room of them.
int TypesOf(const xcb_get_property_reply_t* list, WindowType* types, int room) {
    int count;
    const uint32_t* listed = Values32(list, XCB_ATOM_ATOM, &count);
    if (count > room)
        count = room;
    for (int i = 0; i < count; ++i) {
        xcb_atom_t type = listed[i];
        types[i] = kTypeUnknown;
        if (type == kNoAtom)
            continue;
        if (type == x.atoms[_NET_WM_WINDOW_TYPE_NORMAL] ||
            type == x.atoms[_NET_WM_WINDOW_TYPE_DIALOG] ||
            type == x.atoms[_NET_WM_WINDOW_TYPE_UTILITY])
            types[i] = kTypeNormal;
        for (int known = _NET_WM_WINDOW_TYPE_DESKTOP; known <= _NET_WM_WINDOW_TYPE_DND; ++known)
            if (type == x.atoms[known])
                types[i] = kTypeNotShown;
    }
    return count;
}

bool ListsAtom(const xcb_get_property_reply_t* list, xcb_atom_t atom) {
    int count;
    const uint32_t* listed = Values32(list, XCB_ATOM_ATOM, &count);
    for (int i = 0; i < count; ++i)
        if (listed[i] == atom)
            return true;
    return false;
}

// Whether a window's WM_CLIENT_MACHINE names another machine than this one: its process id is
// then one of that machine's (a remote client), never one of the run's hosts. A window that
// names none is taken for a local one.
bool OfAnotherMachine(const xcb_get_property_reply_t* machine) {
    if (!machine || machine->format != 8 || machine->type != XCB_ATOM_STRING)
        return false;
    int length = xcb.get_property_value_length(machine);
    const char* name = static_cast<const char*>(xcb.get_property_value(machine));
    size_t ours = std::strlen(x.hostName);
    return length > 0 &&
           (static_cast<size_t>(length) != ours || std::memcmp(name, x.hostName, ours));
}

// Whether the window is one of the snapshot's client windows.
bool IsCandidate(xcb_window_t window) {
    for (uint32_t i = 0; window != kNoWindow && i < candidateCount; ++i)
        if (candidates[i] == window)
            return true;
    return false;
}

// Whether the window hosts the run, or is one inside whose tree the run's window lies.
bool HoldsRun(xcb_window_t window) {
    for (int i = 0; i < x.ownWindowCount; ++i)
        if (x.ownWindows[i] == window)
            return true;
    return false;
}

// Whether the window of batch slot k belongs in the task list: what a taskbar shows; *namedPid
// takes its _NET_WM_PID (0 without), *host which of the run's hosts it may be. The replies are
// read and freed here, in the order they were asked.
bool Listable(uint32_t k, xcb_window_t window, uint32_t* namedPid, RunHostMark* host) {
    xcb_get_property_reply_t* types = PropertyReply(typeCookies[k]);
    xcb_get_property_reply_t* state = PropertyReply(netStateCookies[k]);
    xcb_get_property_reply_t* pid = PropertyReply(pidCookies[k]);
    xcb_get_property_reply_t* machine = PropertyReply(machineCookies[k]);
    xcb_get_property_reply_t* transient = PropertyReply(transientCookies[k]);
    xcb_window_t owner = FirstWindow(transient);
    static WindowType typeList[kAtomListLongs];
    int count;
    const uint32_t* value = Values32(pid, XCB_ATOM_CARDINAL, &count);
    *namedPid = count > 0 ? value[0] : 0;
    XWindowFacts facts = {typeList,
                          TypesOf(types, typeList, kAtomListLongs),
                          ListsAtom(state, x.atoms[_NET_WM_STATE_SKIP_TASKBAR]),
                          owner != window && IsCandidate(owner),
                          HoldsRun(window),
                          *namedPid,
                          OfAnotherMachine(machine)};
    bool listable = XWindowIsTask(facts);
    *host = XWindowRunHost(facts, x.runHosts);
    std::free(types);
    std::free(state);
    std::free(pid);
    std::free(machine);
    std::free(transient);
    return listable;
}

bool HasText(const xcb_get_property_reply_t* reply) {
    return reply && reply->format == 8 && xcb.get_property_value_length(reply) > 0;
}

TitleEncoding EncodingOf(xcb_atom_t type) {
    if (type == x.atoms[UTF8_STRING])
        return kTitleUtf8;
    if (type == x.atoms[COMPOUND_TEXT])
        return kTitleCompoundText;
    return kTitleLatin1; // STRING, and anything else read as the ICCCM's default
}

void StoreTitleOf(DesktopWindow* entry, const xcb_get_property_reply_t* reply,
                  TitleEncoding encoding) {
    StoreTitle(static_cast<const unsigned char*>(xcb.get_property_value(reply)),
               static_cast<size_t>(xcb.get_property_value_length(reply)), encoding, entry->title,
               sizeof entry->title);
}

// Reads the titles of a batch of candidates into the block after `stored`, in candidate order,
// leaving out windows that have gone and windows that are not listed. Windows without
// _NET_WM_NAME get their WM_NAME in one more round trip, all together. Returns the new number
// of entries. With keepUnlisted, the windows a taskbar leaves out are kept too, marked.
ULONG StoreBatch(DesktopWindow* block, ULONG stored, uint32_t from, uint32_t count,
                 bool keepUnlisted) {
    ULONG first = stored;
    uint32_t legacy = 0;
    for (uint32_t k = 0; k < count; ++k) {
        xcb_get_property_reply_t* netName = PropertyReply(netNameCookies[k]);
        xcb_window_t window = candidates[from + k];
        uint32_t namedPid;
        RunHostMark host;
        bool listable = Listable(k, window, &namedPid, &host);
        if (!netName || (!listable && !keepUnlisted)) {
            std::free(netName);
            continue;
        }
        DesktopWindow& entry = block[stored];
        entry = DesktopWindow{};
        entry.id = window;
        entry.identity = kIdentityX;
        entry.shown = listable;
        entry.namedPid = namedPid;
        entry.host = host;
        if (HasText(netName)) {
            StoreTitleOf(&entry, netName, kTitleUtf8);
        } else {
            legacySlots[legacy] = stored;
            nameCookies[legacy++] =
                GetProperty(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs);
        }
        ++stored;
        std::free(netName);
    }
    bool vanished = false;
    for (uint32_t j = 0; j < legacy; ++j) {
        xcb_get_property_reply_t* name = PropertyReply(nameCookies[j]);
        DesktopWindow& entry = block[legacySlots[j]];
        if (!name) {
            entry.id = kNoWindow; // gone since its first reply
            vanished = true;
        } else if (HasText(name)) {
            StoreTitleOf(&entry, name, EncodingOf(name->type));
        }
        std::free(name);
    }
    if (vanished) {
        ULONG kept = first;
        for (ULONG i = first; i < stored; ++i)
            if (block[i].id != kNoWindow)
                block[kept++] = block[i];
        stored = kept;
    }
    return stored;
}

// Fills the block from the candidates, whose first batch of requests is already sent. Only as
// many windows are asked as entries are left; windows that vanished or are not listed make room
// for a next batch.
ULONG FillBlock(DesktopWindow* block, ULONG capacity, uint32_t firstBatch, bool keepUnlisted) {
    ULONG stored = 0;
    uint32_t from = 0;
    uint32_t count = firstBatch;
    for (;;) {
        stored = StoreBatch(block, stored, from, count, keepUnlisted);
        from += count;
        if (stored >= capacity || from >= candidateCount || xcb.connection_has_error(x.connection))
            return stored;
        count = RequestTitles(from, capacity - stored);
    }
}

void Disconnect() {
    WatchConnection(-1);
    if (x.connection)
        xcb.disconnect(x.connection);
    x = {};
}

// WINDOWID names the terminal's own window, which may sit inside its top-level window and a
// frame: it and each window above it, up to the root, are the run's own. The first request rides
// with the atoms; a window nested deeper costs a round trip a level, and only then.
void FindOwnWindows(xcb_query_tree_cookie_t cookie, xcb_window_t window) {
    x.ownWindowCount = 0;
    while (window != kNoWindow && window != x.root && x.ownWindowCount < kMaxOwnWindows) {
        x.ownWindows[x.ownWindowCount++] = window;
        xcb_query_tree_reply_t* tree = ReplyTo(xcb.query_tree_reply, cookie);
        window = tree ? tree->parent : kNoWindow;
        std::free(tree);
        if (window != kNoWindow && window != x.root && x.ownWindowCount < kMaxOwnWindows)
            cookie = xcb.query_tree(x.connection, window);
    }
}

// The window named by WINDOWID, or 0.
xcb_window_t HostWindow() {
    const char* text = std::getenv("WINDOWID");
    if (!text || *text < '0' || *text > '9')
        return kNoWindow;
    char* end;
    unsigned long id = std::strtoul(text, &end, 10);
    return *end == '\0' && id <= UINT32_MAX ? static_cast<xcb_window_t>(id) : kNoWindow;
}

// libxcb writes a server's refusal (its reason, "Authorization required, ...") to standard error
// itself, as the server sent it: it is taken off there while connecting, and said as one
// printable line of ours. The reader of what was written; -1 when it cannot be taken.
int TakeStandardError(int* saved) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    *saved = fcntl(2, F_DUPFD_CLOEXEC, 0);
    if (*saved < 0 || dup2(ends[1], 2) < 0) {
        if (*saved >= 0)
            close(*saved);
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    close(ends[1]);
    return ends[0];
}

void GiveStandardErrorBack(int reader, int saved) {
    if (reader < 0)
        return;
    dup2(saved, 2);
    close(saved);
    char text[512], printable[512];
    ssize_t length = read(reader, text, sizeof text - 1);
    close(reader);
    if (length <= 0)
        return;
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\0'))
        --length;
    text[length] = '\0';
    std::fprintf(stderr, "appquit: the X server refused the connection: %s\n",
                 PrintableText(text, printable, sizeof printable));
}

// Connects to the X server that display names, DISPLAY's when null.
bool ConnectTo(const char* display) {
    if (!LoadXcb()) {
        static bool said;
        if (!said)
            std::fprintf(stderr, "appquit: libxcb.so.1 could not be loaded, so no X window can "
                                 "be read, see appquit(1)\n");
        said = true;
        return false;
    }
    int saved = -1;
    int reader = TakeStandardError(&saved);
    // xcb_connect waits for the server's answer; the socket it makes is the lowest free
    // descriptor, so the bound can cut it before we learn it.
    WatchConnection(LowestFreeDescriptor());
    int screenNumber = 0;
    x.connection = xcb.connect(display, &screenNumber);
    GiveStandardErrorBack(reader, saved);
    if (xcb.connection_has_error(x.connection)) {
        Disconnect();
        return false;
    }
    WatchConnection(xcb.get_file_descriptor(x.connection));
    xcb_screen_iterator_t screens = xcb.setup_roots_iterator(xcb.get_setup(x.connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb.screen_next(&screens);
    if (!screens.rem) {
        Disconnect();
        return false;
    }
    // A server that dies mid-run must read as a broken connection, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    x.root = screens.data->root;

    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb.intern_atom(
            x.connection, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    xcb_window_t host = HostWindow();
    xcb_query_tree_cookie_t hostTree = {};
    if (host != kNoWindow)
        hostTree = xcb.query_tree(x.connection, host);
    for (int i = 0; i < kAtomCount; ++i) {
        xcb_intern_atom_reply_t* reply = ReplyTo(xcb.intern_atom_reply, cookies[i]);
        x.atoms[i] = reply ? reply->atom : kNoAtom;
        std::free(reply);
    }
    FindOwnWindows(hostTree, host);
    FindRunHosts(&x.runHosts, 0);
    if (gethostname(x.hostName, sizeof x.hostName - 1) != 0)
        x.hostName[0] = '\0';
    if (!xcb.connection_has_error(x.connection))
        return true;
    Disconnect();
    return false;
}

bool Connect() {
    return ConnectTo(nullptr);
}

// Asks the root to tell of changes, once. Not at connect: the server then walks every window it
// has, which a run that never waits need not pay for.
void Listen() {
    if (x.listening)
        return;
    x.listening = true;
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb.change_window_attributes(x.connection, x.root, XCB_CW_EVENT_MASK, &mask);
}

// A window of the latest task list that this one leaves out is still there while it is not
// withdrawn: mapped (shown, or inside an unmapped frame), or iconic. A window is gone when it is
// destroyed or its client withdrew it, not when a window manager between two runs of it lists it
// no more.
bool NotWithdrawn(const xcb_get_window_attributes_reply_t& attributes, bool managed,
                  uint32_t state) {
    return attributes.map_state != XCB_MAP_STATE_UNMAPPED || (managed && state == kIconicState);
}

// Adds those windows to the candidates: one round trip, and only when one is missing.
void AddStillThere() {
    static xcb_window_t missing[kMaxListedWindows];
    uint32_t count = 0;
    for (ULONG i = 0; i < x.listedBeforeCount; ++i)
        if (!IsCandidate(x.listedBefore[i]))
            missing[count++] = x.listedBefore[i];
    if (count > 0)
        AppendWhere(missing, count, NotWithdrawn);
}

void RememberListed(const DesktopWindow* block, ULONG count) {
    x.listedBeforeCount = count < kMaxListedWindows ? count : kMaxListedWindows;
    for (ULONG i = 0; i < x.listedBeforeCount; ++i)
        x.listedBefore[i] = block[i].id;
}

// With followListed, the windows of the latest list that are still there stay listed.
ULONG ReadList(DesktopWindow* block, ULONG capacity, bool keepUnlisted, bool followListed) {
    if (xcb.connection_has_error(x.connection))
        return 0;
    xcb_get_property_cookie_t checkCookie;
    xcb_window_t checkWindow;
    ULONG stored = 0;
    bool done = false;
    if (RequestClientList(&checkCookie, &checkWindow)) {
        if (followListed)
            AddStillThere();
        // The check rides in the same round trip as the first titles.
        uint32_t firstBatch = RequestTitles(0, capacity);
        xcb_get_property_reply_t* check = PropertyReply(checkCookie);
        // An empty list of a manager that runs is one that has not taken its windows yet (openbox
        // and marco starting): the windows are looked for as without one.
        bool live = FirstWindow(check) == checkWindow && candidateCount > 0;
        std::free(check);
        if (live)
            stored = FillBlock(block, capacity, firstBatch, keepUnlisted);
        else
            DiscardTitles(firstBatch);
        done = live && !xcb.connection_has_error(x.connection);
    }
    if (!done && !xcb.connection_has_error(x.connection)) {
        CollectTopLevelClients();
        if (followListed)
            AddStillThere();
        stored = FillBlock(block, capacity, RequestTitles(0, capacity), keepUnlisted);
    }
    // A connection that broke part way through yields nothing rather than a partial list.
    if (xcb.connection_has_error(x.connection))
        return 0;
    if (followListed)
        RememberListed(block, stored);
    return stored;
}

ULONG Snapshot(DesktopWindow* block, ULONG capacity) {
    return ReadList(block, capacity, false, true);
}
xcb_atom_t ProtocolOf(DesktopRequest request) {
    return request == kRequestQuit ? x.atoms[WM_DELETE_WINDOW] : x.atoms[WM_SAVE_YOURSELF];
}

// The code of a request's X error, which is freed here.
ULONG CodeOf(xcb_generic_error_t* error) {
    ULONG code = error->error_code == XCB_WINDOW ? ERR_INVALID_HWND : ERR_PROTOCOL;
    std::free(error);
    return code;
}

// A server that does not trust the connection (ssh -X forwards such) refuses its messages to
// other clients' windows as if the windows were not there: a window that still answers was
// refused, not gone.
ULONG RefusedOfThoseNotThere(const PostRequest* requests, ULONG count, const bool* sent,
                             ULONG* codes) {
    static xcb_get_window_attributes_cookie_t there[kMaxPassRequests];
    for (ULONG i = 0; i < count; ++i)
        if (sent[i] && codes[i] == ERR_INVALID_HWND)
            there[i] = xcb.get_window_attributes(x.connection, requests[i].hwnd);
    ULONG refused = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (!sent[i] || codes[i] != ERR_INVALID_HWND)
            continue;
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* attributes =
            xcb.get_window_attributes_reply(x.connection, there[i], &error);
        AnswerHeard();
        if (attributes) {
            codes[i] = ERR_PROTOCOL;
            ++refused;
        }
        std::free(attributes);
        std::free(error);
    }
    return refused;
}

// The requests of a pass, in two round trips whatever their number: every window's
// WM_PROTOCOLS asked at once; then, as the answers come, a checked message to each window that
// lists its request (many clients end on any WM_PROTOCOLS message they did not ask for), whose
// errors are collected after the last one is sent; a third only where a message came back as
// if its window were gone.
void PostAll(const PostRequest* requests, ULONG count, ULONG* codes) {
    static xcb_get_property_cookie_t protocols[kMaxPassRequests];
    static xcb_void_cookie_t messages[kMaxPassRequests];
    static bool sent[kMaxPassRequests];
    if (xcb.connection_has_error(x.connection)) {
        for (ULONG i = 0; i < count; ++i)
            codes[i] = ERR_NOT_CONNECTED;
        return;
    }
    for (ULONG i = 0; i < count; ++i)
        protocols[i] = GetProperty(requests[i].hwnd, x.atoms[WM_PROTOCOLS], XCB_ATOM_ATOM, 256);
    SendBatch();
    for (ULONG i = 0; i < count; ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* listed =
            xcb.get_property_reply(x.connection, protocols[i], &error);
        AnswerHeard();
        xcb_atom_t protocol = ProtocolOf(requests[i].request);
        sent[i] = !error && ListsAtom(listed, protocol);
        std::free(listed);
        if (error)
            codes[i] = CodeOf(error);
        else if (!sent[i])
            codes[i] =
                xcb.connection_has_error(x.connection) ? ERR_NOT_CONNECTED : ERR_NOT_ACCEPTED;
        if (!sent[i])
            continue;
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = requests[i].hwnd;
        event.type = x.atoms[WM_PROTOCOLS];
        event.data.data32[0] = protocol;
        event.data.data32[1] = XCB_CURRENT_TIME;
        messages[i] =
            xcb.send_event_checked(x.connection, 0, requests[i].hwnd, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char*>(&event));
    }
    for (ULONG i = 0; i < count; ++i) {
        if (!sent[i])
            continue;
        xcb_generic_error_t* error = xcb.request_check(x.connection, messages[i]);
        AnswerHeard();
        codes[i] = error                                    ? CodeOf(error)
                   : xcb.connection_has_error(x.connection) ? ERR_NOT_CONNECTED
                                                            : 0;
    }
    ULONG refused = RefusedOfThoseNotThere(requests, count, sent, codes);
    static bool said;
    if (refused > 0 && !said) {
        std::fputs("appquit: the X server refused to pass the requests on: a connection it does "
                   "not trust (as ssh -X makes) may not ask other programs' windows, see "
                   "appquit(1)\n",
                   stderr);
        said = true;
    }
}

// X-Resource's QueryClientIds for every client's process (its local client pid, mask 2): what
// the server itself knows of whose each window is, whatever the client sets.
xcb_extension_t resourceExtension = {"X-Resource", 0};
constexpr uint8_t kQueryClientIds = 4;
constexpr uint32_t kLocalClientPid = 2;

// Sends the query; its sequence number, 0 when the server lacks the extension.
unsigned RequestClientPids() {
    const xcb_query_extension_reply_t* extension =
        xcb.get_extension_data(x.connection, &resourceExtension);
    if (!extension || !extension->present)
        return 0;
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t specCount, client, mask;
    } request = {0, kQueryClientIds, 0, 1, 0, kLocalClientPid};
    iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol = {1, &resourceExtension, kQueryClientIds, 0};
    return xcb.send_request(x.connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
}

// Reads the answer: "ids" of (client base, mask, bytes, values...), after a 32-byte header.
void ReadClientPids(unsigned sequence) {
    x.clientCount = 0;
    xcb_generic_error_t* error = nullptr;
    auto* reply = sequence
                      ? static_cast<uint8_t*>(xcb.wait_for_reply(x.connection, sequence, &error))
                      : nullptr;
    std::free(error);
    if (!reply)
        return;
    uint32_t words, ids;
    std::memcpy(&words, reply + 4, 4);
    std::memcpy(&ids, reply + 8, 4);
    size_t end = 32 + size_t{words} * 4, at = 32;
    for (uint32_t i = 0; i < ids && at + 12 <= end; ++i) {
        uint32_t field[3];
        std::memcpy(field, reply + at, 12);
        at += 12;
        if (field[1] == kLocalClientPid && field[2] == 4 && at + 4 <= end &&
            x.clientCount < kMaxClients) {
            x.clientBases[x.clientCount] = field[0];
            std::memcpy(&x.clientPids[x.clientCount++], reply + at, 4);
        }
        at += field[2];
    }
    std::free(reply);
}

bool ConnectServer(const char* display) {
    if (!ConnectTo(display))
        return false;
    xcb.prefetch_extension_data(x.connection, &resourceExtension);
    return true;
}

// Every client window, with its client's process as the server knows it in pid (0 when it does
// not) and as the window names it (_NET_WM_PID) in namedPid. Xwayland's windows are read for a
// Wayland desktop, which lists them itself: the ones a taskbar leaves out are kept too, not shown.
// The query rides with the snapshot's first round trip.
ULONG SnapshotAll(DesktopWindow* block, ULONG capacity) {
    unsigned pids = RequestClientPids();
    ULONG count = ReadList(block, capacity, true, false);
    ReadClientPids(pids);
    uint32_t clientMask = ~xcb.get_setup(x.connection)->resource_id_mask;
    for (ULONG i = 0; i < count; ++i) {
        DesktopWindow& window = block[i];
        for (uint32_t c = 0; c < x.clientCount && !window.pid; ++c)
            if ((window.id & clientMask) == x.clientBases[c])
                window.pid = x.clientPids[c];
    }
    return count;
}

// Whether every window of the block lists the request's protocol, all asked in one round trip.
// A window gone since the block was read has no client left to kill.
bool EveryWindowTakes(const DesktopWindow* block, ULONG count, DesktopRequest request) {
    xcb_atom_t protocol = ProtocolOf(request);
    for (ULONG i = 0; i < count; ++i)
        netNameCookies[i] = GetProperty(block[i].id, x.atoms[WM_PROTOCOLS], XCB_ATOM_ATOM, 256);
    SendBatch();
    bool every = true;
    for (ULONG i = 0; i < count; ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* protocols =
            xcb.get_property_reply(x.connection, netNameCookies[i], &error);
        every = every && (error || ListsAtom(protocols, protocol));
        std::free(protocols);
        std::free(error);
    }
    return every && !xcb.connection_has_error(x.connection);
}

ULONG ClientPids(const uint32_t** pids) {
    *pids = x.clientPids;
    return x.clientCount;
}

int ServerConnection() {
    return x.connection ? xcb.get_file_descriptor(x.connection) : -1;
}

// Whether an event says that a window may have gone: the client list changed, or a top-level
// window was unmapped or destroyed.
bool SaysAWindowWent(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7F) {
    case XCB_DESTROY_NOTIFY:
    case XCB_UNMAP_NOTIFY:
        return true;
    case XCB_PROPERTY_NOTIFY:
        return reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom ==
               x.atoms[_NET_CLIENT_LIST];
    default:
        return false;
    }
}

// A run that waits asks the root to tell of changes with the pass's requests: a window that goes
// between the pass and the first wait is heard of too. The events wait in the connection until a
// wait reads them.
void PostAndListen(const PostRequest* requests, ULONG count, ULONG* codes) {
    if (DesktopRunWaits())
        Listen();
    PostAll(requests, count, codes);
}

// Between two snapshots the root tells of its client list and its top-level windows (a window
// manager's frames, or the clients themselves without one).
ULONG AwaitChange(ULONG msec) {
    if (!x.listening) { // after a pass that asked nothing of X
        Listen();
        SendBatch();
    }
    unsigned long left = msec;
    while (left > 0 && !xcb.connection_has_error(x.connection)) {
        bool went = false;
        while (xcb_generic_event_t* event = xcb.poll_for_event(x.connection)) {
            went = went || SaysAWindowWent(event);
            std::free(event);
        }
        if (went)
            return static_cast<ULONG>(left);
        left = AwaitReadable(xcb.get_file_descriptor(x.connection), left);
    }
    DosSleep(static_cast<ULONG>(left));
    return 0;
}

} // namespace

const Desktop x11Desktop = {Connect, Snapshot, PostAndListen, Disconnect,
                            nullptr, nullptr,  AwaitChange};
const XServerWindows xServerWindows = {ConnectServer,    SnapshotAll, ClientPids,      PostAll,
                                       EveryWindowTakes, Disconnect,  ServerConnection};
