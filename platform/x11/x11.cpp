// The desktop operations on X11 with libxcb. The task list is the window manager's
// _NET_CLIENT_LIST when an EWMH window manager is really running, else the ICCCM client windows,
// else the viewable top-level windows. Every batch of requests is sent before its first reply is
// read, so a snapshot costs the same few round trips whatever the number of windows.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include "platform/desktop.h"
#include "platform/x11/title_text.h"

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
    X(WM_SAVE_YOURSELF)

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

xcb_connection_t* connection;
xcb_window_t root;
xcb_atom_t atoms[kAtomCount];

// Per-snapshot work space, static so that a snapshot allocates nothing of its own.
xcb_window_t candidates[kMaxCandidates];
uint32_t candidateCount;
xcb_window_t grandchildren[kMaxCandidates];
uint32_t grandchildParent[kMaxCandidates];
uint32_t grandchildCount;
bool hasState[kMaxCandidates];
xcb_window_t frameClient[kMaxCandidates];
xcb_get_property_cookie_t stateCookies[kMaxCandidates];
xcb_get_window_attributes_cookie_t attributeCookies[kMaxCandidates];
xcb_query_tree_cookie_t treeCookies[kMaxCandidates];
xcb_get_property_cookie_t netNameCookies[SWBLOCK_MAX_ENTRIES];
xcb_get_property_cookie_t nameCookies[SWBLOCK_MAX_ENTRIES];
ULONG legacySlots[SWBLOCK_MAX_ENTRIES];

xcb_get_property_cookie_t GetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                      uint32_t longs) {
    return xcb_get_property(connection, 0, window, property, type, 0, longs);
}

// A reply, or null when the window is gone or the server refused. The error is taken and freed
// here: left unread, it would wait in the event queue for the rest of the run.
template <typename Reply, typename Cookie>
Reply* ReplyTo(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply* reply = read(connection, cookie, &error);
    std::free(error);
    return reply;
}

xcb_get_property_reply_t* PropertyReply(xcb_get_property_cookie_t cookie) {
    return ReplyTo(xcb_get_property_reply, cookie);
}

// The first window of a WINDOW property, or 0.
xcb_window_t FirstWindow(xcb_get_property_reply_t* reply) {
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply) < 4)
        return kNoWindow;
    return *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
}

// The EWMH client list, when the window that _NET_SUPPORTING_WM_CHECK names exists and names
// itself; a window manager that has exited leaves a stale list behind. The check rides in the
// same round trip as the titles: this only sends it and returns its cookie. False when the root
// names no such window or holds no list.
bool RequestClientList(xcb_get_property_cookie_t* checkCookie, xcb_window_t* checkWindow) {
    xcb_get_property_cookie_t check =
        GetProperty(root, atoms[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 1);
    xcb_get_property_cookie_t list =
        GetProperty(root, atoms[_NET_CLIENT_LIST], XCB_ATOM_WINDOW, kMaxCandidates);
    xcb_get_property_reply_t* checkReply = PropertyReply(check);
    *checkWindow = FirstWindow(checkReply);
    std::free(checkReply);
    xcb_get_property_reply_t* listReply = PropertyReply(list);
    candidateCount = 0;
    bool found = *checkWindow != kNoWindow && listReply && listReply->type == XCB_ATOM_WINDOW &&
                 listReply->format == 32;
    if (found) {
        uint32_t n = static_cast<uint32_t>(xcb_get_property_value_length(listReply)) / 4;
        candidateCount = n < kMaxCandidates ? n : kMaxCandidates;
        std::memcpy(candidates, xcb_get_property_value(listReply),
                    size_t{candidateCount} * sizeof candidates[0]);
    }
    std::free(listReply);
    if (!found)
        return false;
    *checkCookie = GetProperty(*checkWindow, atoms[_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 1);
    return true;
}

// With no window manager: the viewable top-level windows that are not override-redirect, and
// those that carry WM_STATE, which a window manager that has exited may have left unmapped.
void CollectWithoutManager(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        attributeCookies[i] = xcb_get_window_attributes(connection, candidates[i]);
        stateCookies[i] = GetProperty(candidates[i], atoms[WM_STATE], XCB_GET_PROPERTY_TYPE_ANY, 0);
    }
    for (uint32_t i = 0; i < n; ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            ReplyTo(xcb_get_window_attributes_reply, attributeCookies[i]);
        xcb_get_property_reply_t* state = PropertyReply(stateCookies[i]);
        bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                     !attributes->override_redirect;
        if (attributes && (shown || (state && state->type != kNoAtom)))
            candidates[candidateCount++] = candidates[i];
        std::free(attributes);
        std::free(state);
    }
}

// Under a window manager: root children that carry WM_STATE, or the child of a frame that does.
void CollectStateClients(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        stateCookies[i] = GetProperty(candidates[i], atoms[WM_STATE], XCB_GET_PROPERTY_TYPE_ANY, 0);
        treeCookies[i] = xcb_query_tree(connection, candidates[i]);
    }
    grandchildCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
        xcb_get_property_reply_t* state = PropertyReply(stateCookies[i]);
        hasState[i] = state && state->type != kNoAtom;
        std::free(state);
        xcb_query_tree_reply_t* children = ReplyTo(xcb_query_tree_reply, treeCookies[i]);
        if (children && !hasState[i]) { // a frame, mapped or not (an iconified client)
            const xcb_window_t* child = xcb_query_tree_children(children);
            int count = xcb_query_tree_children_length(children);
            for (int c = 0; c < count && grandchildCount < kMaxCandidates; ++c) {
                grandchildren[grandchildCount] = child[c];
                grandchildParent[grandchildCount++] = i;
            }
        }
        std::free(children);
    }

    for (uint32_t g = 0; g < grandchildCount; ++g)
        stateCookies[g] =
            GetProperty(grandchildren[g], atoms[WM_STATE], XCB_GET_PROPERTY_TYPE_ANY, 0);
    // A frame stands for the first of its children that carries WM_STATE.
    std::memset(frameClient, 0, n * sizeof frameClient[0]);
    for (uint32_t g = 0; g < grandchildCount; ++g) {
        xcb_get_property_reply_t* state = PropertyReply(stateCookies[g]);
        uint32_t parent = grandchildParent[g];
        if (state && state->type != kNoAtom && frameClient[parent] == kNoWindow)
            frameClient[parent] = grandchildren[g];
        std::free(state);
    }

    for (uint32_t i = 0; i < n; ++i) {
        xcb_window_t chosen = hasState[i] ? candidates[i] : frameClient[i];
        if (chosen != kNoWindow)
            candidates[candidateCount++] = chosen;
    }
}

// Without an EWMH window manager. Only a window manager selects SubstructureRedirect on the root;
// while one runs, its clients are the windows with WM_STATE, so that a frame it left behind for
// a client that has gone is never taken for a window. The root's attributes ride in the same
// round trip as its children.
void CollectTopLevelClients() {
    candidateCount = 0;
    xcb_get_window_attributes_cookie_t rootCookie = xcb_get_window_attributes(connection, root);
    xcb_query_tree_reply_t* tree = ReplyTo(xcb_query_tree_reply, xcb_query_tree(connection, root));
    xcb_get_window_attributes_reply_t* rootAttributes =
        ReplyTo(xcb_get_window_attributes_reply, rootCookie);
    bool managed =
        rootAttributes && (rootAttributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(rootAttributes);
    if (!tree)
        return;
    uint32_t n = static_cast<uint32_t>(xcb_query_tree_children_length(tree));
    if (n > kMaxCandidates)
        n = kMaxCandidates;
    std::memcpy(candidates, xcb_query_tree_children(tree), n * sizeof(xcb_window_t));
    std::free(tree);
    if (managed)
        CollectStateClients(n);
    else
        CollectWithoutManager(n);
}

// Sends the _NET_WM_NAME requests of the candidates from `from` on, no more than fit in `room`
// entries; returns how many it sent.
uint32_t RequestNetNames(uint32_t from, ULONG room) {
    uint32_t count = candidateCount - from < room ? candidateCount - from : room;
    for (uint32_t k = 0; k < count; ++k)
        netNameCookies[k] = GetProperty(candidates[from + k], atoms[_NET_WM_NAME],
                                        XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs);
    return count;
}

void DiscardNetNames(uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        xcb_discard_reply(connection, netNameCookies[k].sequence);
}

bool HasText(const xcb_get_property_reply_t* reply) {
    return reply && reply->format == 8 && xcb_get_property_value_length(reply) > 0;
}

TitleEncoding EncodingOf(xcb_atom_t type) {
    if (type == atoms[UTF8_STRING])
        return kTitleUtf8;
    if (type == atoms[COMPOUND_TEXT])
        return kTitleCompoundText;
    return kTitleLatin1; // STRING, and anything else read as the ICCCM's default
}

void StoreTitleOf(SWENTRY* entry, const xcb_get_property_reply_t* reply, TitleEncoding encoding) {
    StoreTitle(static_cast<const unsigned char*>(xcb_get_property_value(reply)),
               static_cast<size_t>(xcb_get_property_value_length(reply)), encoding,
               entry->swctl.szSwtitle, sizeof entry->swctl.szSwtitle);
}

// Reads the titles of a batch of candidates into the block after `stored`, in candidate order,
// leaving out windows that have gone. Windows without _NET_WM_NAME get their WM_NAME in one
// more round trip, all together. Returns the new number of entries.
ULONG StoreBatch(SWBLOCK* block, ULONG stored, uint32_t from, uint32_t count) {
    ULONG first = stored;
    uint32_t legacy = 0;
    for (uint32_t k = 0; k < count; ++k) {
        xcb_get_property_reply_t* netName = PropertyReply(netNameCookies[k]);
        if (!netName)
            continue;
        SWENTRY& entry = block->aswentry[stored];
        std::memset(&entry, 0, sizeof entry);
        entry.swctl.hwnd = candidates[from + k];
        if (HasText(netName)) {
            StoreTitleOf(&entry, netName, kTitleUtf8);
        } else {
            legacySlots[legacy] = stored;
            nameCookies[legacy++] = GetProperty(entry.swctl.hwnd, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, kTitleLongs);
        }
        ++stored;
        std::free(netName);
    }
    bool vanished = false;
    for (uint32_t j = 0; j < legacy; ++j) {
        xcb_get_property_reply_t* name = PropertyReply(nameCookies[j]);
        SWENTRY& entry = block->aswentry[legacySlots[j]];
        if (!name) {
            entry.swctl.hwnd = kNoWindow; // gone since its first reply
            vanished = true;
        } else if (HasText(name)) {
            StoreTitleOf(&entry, name, EncodingOf(name->type));
        }
        std::free(name);
    }
    if (vanished) {
        ULONG kept = first;
        for (ULONG i = first; i < stored; ++i)
            if (block->aswentry[i].swctl.hwnd != kNoWindow)
                block->aswentry[kept++] = block->aswentry[i];
        stored = kept;
    }
    return stored;
}

// Fills the block from the candidates, whose first batch of requests is already sent. Only as
// many windows are asked as entries are left; windows that vanished make room for a next batch.
ULONG FillBlock(SWBLOCK* block, ULONG capacity, uint32_t firstBatch) {
    ULONG stored = 0;
    uint32_t from = 0;
    uint32_t count = firstBatch;
    for (;;) {
        stored = StoreBatch(block, stored, from, count);
        from += count;
        if (stored >= capacity || from >= candidateCount || xcb_connection_has_error(connection))
            return stored;
        count = RequestNetNames(from, capacity - stored);
    }
}

bool Connect() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        return false;
    }
    // A server that dies mid-run must read as a broken connection, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    connection = c;
    root = screens.data->root;

    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(
            connection, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    for (int i = 0; i < kAtomCount; ++i) {
        xcb_intern_atom_reply_t* reply = ReplyTo(xcb_intern_atom_reply, cookies[i]);
        atoms[i] = reply ? reply->atom : kNoAtom;
        std::free(reply);
    }
    return true;
}

ULONG Snapshot(SWBLOCK* block, ULONG capacity) {
    if (xcb_connection_has_error(connection))
        return 0;
    xcb_get_property_cookie_t checkCookie;
    xcb_window_t checkWindow;
    ULONG stored = 0;
    if (RequestClientList(&checkCookie, &checkWindow)) {
        // The check rides in the same round trip as the first titles.
        uint32_t firstBatch = RequestNetNames(0, capacity);
        xcb_get_property_reply_t* check = PropertyReply(checkCookie);
        bool live = FirstWindow(check) == checkWindow;
        std::free(check);
        if (live)
            stored = FillBlock(block, capacity, firstBatch);
        else
            DiscardNetNames(firstBatch);
        if (live && !xcb_connection_has_error(connection))
            return stored;
    }
    if (!xcb_connection_has_error(connection)) {
        CollectTopLevelClients();
        stored = FillBlock(block, capacity, RequestNetNames(0, capacity));
    }
    // A connection that broke part way through yields nothing rather than a partial list.
    return xcb_connection_has_error(connection) ? 0 : stored;
}

ULONG Post(HWND hwnd, DesktopRequest request) {
    if (xcb_connection_has_error(connection))
        return ERR_NOT_CONNECTED;
    xcb_atom_t protocol =
        request == kRequestQuit ? atoms[WM_DELETE_WINDOW] : atoms[WM_SAVE_YOURSELF];

    // Many clients end on any WM_PROTOCOLS message they did not ask for, so a request goes only
    // to a window that lists it.
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* protocols = xcb_get_property_reply(
        connection, GetProperty(hwnd, atoms[WM_PROTOCOLS], XCB_ATOM_ATOM, 256), &error);
    bool listed = false;
    if (protocols && protocols->type == XCB_ATOM_ATOM && protocols->format == 32) {
        const xcb_atom_t* listedAtoms = static_cast<xcb_atom_t*>(xcb_get_property_value(protocols));
        int count = xcb_get_property_value_length(protocols) / 4;
        for (int i = 0; i < count && !listed; ++i)
            listed = listedAtoms[i] == protocol;
    }
    std::free(protocols);
    if (!error && !listed)
        return xcb_connection_has_error(connection) ? ERR_NOT_CONNECTED : ERR_NOT_ACCEPTED;

    if (!error) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = hwnd;
        event.type = atoms[WM_PROTOCOLS];
        event.data.data32[0] = protocol;
        event.data.data32[1] = XCB_CURRENT_TIME;
        error = xcb_request_check(
            connection, xcb_send_event_checked(connection, 0, hwnd, XCB_EVENT_MASK_NO_EVENT,
                                               reinterpret_cast<const char*>(&event)));
        if (!error && xcb_connection_has_error(connection))
            return ERR_NOT_CONNECTED;
    }
    if (!error)
        return 0;
    ULONG code = error->error_code == XCB_WINDOW ? ERR_INVALID_HWND : ERR_PROTOCOL;
    std::free(error);
    return code;
}

void Disconnect() {
    xcb_disconnect(connection);
    connection = nullptr;
}

} // namespace

const Desktop x11Desktop = {Connect, Snapshot, Post, Disconnect};
