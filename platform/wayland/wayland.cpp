// The desktop operations on a Wayland compositor that offers a window list: the wlroots
// toplevel list (sway, Hyprland, river, labwc, wayfire, ...) or KDE Plasma's (KWin). One registry
// round trip at connect shows which it offers; the list is bound once per run, and each
// protocol's file turns its events into the toplevel list. Quit closes the window through the
// list; neither protocol has a save request.
#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/processes.h"
#include "platform/run_hosts.h"
#include "platform/title_field.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/window_list.h"

namespace {

// In the order they are preferred.
const WindowList* const kLists[] = {&wlrWindowList, &plasmaWindowList};
constexpr size_t kListCount = sizeof kLists / sizeof kLists[0];

struct Offer {
    uint32_t name;
    uint32_t version; // to bind; 0: not offered, or too old
};

wl_display* display;
wl_registry* registry;
Offer offers[kListCount];
const WindowList* list;
const WindowList* wanted; // the list the run asked for; null for either
// The windows listed before the connection dropped, each until the compositor lists a window of
// its title again: a compositor restarted on the same socket (KWin under kwin_wayland_wrapper)
// has not yet heard from clients that come back to it.
DesktopWindows beforeDrop;
bool answeredWithoutList;
// The list was read once this run.
bool listed;

void OnGlobal(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    for (size_t i = 0; i < kListCount; ++i)
        if (!std::strcmp(interface, kLists[i]->manager->name))
            offers[i] = {name, kLists[i]->version(version)};
        else if (kLists[i]->offered)
            kLists[i]->offered(name, interface, version);
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

// What libwayland says (a protocol error from the compositor, a connection that broke) goes to
// standard error as one line of printable text: a compositor's error message is its own text.
void SayWhatLibwaylandSays(const char* format, va_list arguments) {
    char text[512], printable[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
    std::fprintf(stderr, "appquit: the compositor's connection: %s\n",
                 PrintableText(text, printable, sizeof printable));
}

void SayNothing(const char*, va_list) {}

void Done(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener doneListener = {Done};

// Waits for the socket to be ready for what is asked; false when the bound ran out or it broke.
bool Ready(wl_display* on, short events) {
    pollfd ready = {wl_display_get_fd(on), events, 0};
    while (poll(&ready, 1, -1) < 0)
        if (errno != EINTR || AnswerBoundRanOut())
            return false;
    return true;
}

bool Flush(wl_display* on) {
    while (wl_display_flush(on) < 0)
        if (errno != EAGAIN || !Ready(on, POLLOUT))
            return false;
    return true;
}

bool RoundTrip() {
    return WaylandRoundTripOn(display);
}

void DestroyProxy(void* handle) {
    wl_proxy_destroy(static_cast<wl_proxy*>(handle));
}

// Lets the connection go, and every handle with it.
void Close() {
    WatchConnection(-1);
    if (list) {
        ForgetToplevels(DestroyProxy);
        list->releaseManager();
    }
    list = nullptr;
    if (registry)
        wl_registry_destroy(registry);
    registry = nullptr;
    if (display)
        wl_display_disconnect(display);
    display = nullptr;
}

void Disconnect() {
    Close();
    listed = false;
    beforeDrop.count = 0;
}

// Binds the first list of those wanted that the compositor offers. The bind, and the first
// windows, travel with the first snapshot's round trip. A compositor that accepts nobody is
// waited for, within the bound, and then said to be silent.
bool Connect(const WindowList* asked) {
    wanted = asked;
    answeredWithoutList = false;
    // Finding no socket, or none to reach, is no error of the compositor's: the choice goes on.
    wl_log_set_handler_client(SayNothing);
    // The display owns a connection handed over, and closes it also when it fails.
    int spare = TakeSpareSessionWayland();
    display = spare >= 0 ? wl_display_connect_to_fd(spare) : wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_log_set_handler_client(SayWhatLibwaylandSays);
    WatchConnection(wl_display_get_fd(display));
    std::memset(offers, 0, sizeof offers);
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    if (RoundTrip()) {
        for (size_t i = 0; i < kListCount && !list; ++i) {
            if (!offers[i].version || (wanted && wanted != kLists[i]))
                continue;
            list = kLists[i];
            list->bound(static_cast<wl_proxy*>(wl_registry_bind(registry, offers[i].name,
                                                                list->manager, offers[i].version)),
                        offers[i].version, registry);
        }
        if (list)
            return true;
        answeredWithoutList = true;
    }
    Disconnect();
    return false;
}

bool ConnectAny() {
    return Connect(nullptr);
}

bool ConnectPlasma() {
    return Connect(&plasmaWindowList);
}

// Adds the windows listed before the connection dropped that the compositor has not listed again
// by title, and forgets each one once it has.
ULONG WithWindowsBeforeDrop(DesktopWindow* windows, ULONG count, ULONG capacity) {
    ULONG kept = 0, stored = count;
    for (ULONG i = 0; i < beforeDrop.count; ++i) {
        const DesktopWindow& before = beforeDrop.windows[i];
        bool back = false;
        for (ULONG j = 0; j < count && !back; ++j)
            back = !std::strcmp(windows[j].title, before.title);
        if (back)
            continue;
        beforeDrop.windows[kept++] = before;
        if (stored < capacity)
            windows[stored++] = before;
    }
    beforeDrop.count = kept;
    return stored;
}

// A connection that drops after a list was read: the compositor may have restarted on the same
// socket, its clients coming back to it. Connecting anew tells: a socket refused or removed is a
// compositor gone, and its windows with it.
bool ConnectAgain() {
    beforeDrop.count = StoreToplevels(beforeDrop.windows, kMaxListedWindows);
    Close();
    if (Connect(wanted) && list->refresh())
        return true;
    beforeDrop.count = 0;
    return false;
}

// A compositor that drops the connection before its list was read once tells nothing of its
// windows: an empty list then would say "no match" for windows that may be open, so the run says
// so. The compositor's Wayland library may drop a client rather than send it a message over 4096
// bytes: KWin's stacking order of some hundred windows at versions 12 to 16, or a title that long.
ULONG Snapshot(DesktopWindow* windows, ULONG capacity) {
    if (!list) // gone since the connection dropped
        return 0;
    bool wasListed = listed;
    if (list->refresh() || (wasListed && !AnswerBoundRanOut() && ConnectAgain())) {
        listed = true;
        ULONG count = StoreToplevels(windows, capacity);
        return beforeDrop.count ? WithWindowsBeforeDrop(windows, count, capacity) : count;
    }
    listed = wasListed;
    // A compositor that did not answer in time is said by the caller.
    if (!listed && !AnswerBoundRanOut())
        std::fprintf(stderr, "appquit: the compositor closed the connection before its window "
                             "list was read, so nothing is known of its windows, see appquit(1)\n");
    listed = true;
    return 0;
}

// The closes of a pass, after one round trip that tells which windows closed since the snapshot
// (those read as invalid handles), and confirmed together by one more: the compositor may drop
// what it had not read when the connection closes.
void Post(const PostRequest* requests, ULONG count, ULONG* codes) {
    static void* handles[kMaxPassRequests];
    static ULONG closeCodes[kMaxPassRequests];
    static ULONG at[kMaxPassRequests];
    bool known = list && WaylandRoundTrip();
    ULONG closes = 0;
    for (ULONG i = 0; i < count; ++i) {
        void* handle = known ? ToplevelHandle(requests[i].hwnd) : nullptr;
        codes[i] = requests[i].request == kRequestSave ? ERR_NOT_ACCEPTED
                   : !known                            ? ERR_NOT_CONNECTED
                   : !handle                           ? ERR_INVALID_HWND
                                                       : 0;
        if (requests[i].request == kRequestQuit && handle) {
            at[closes] = i;
            closeCodes[closes] = ERR_NOT_CONNECTED;
            handles[closes++] = handle;
        }
    }
    if (closes == 0)
        return;
    AnswerHeard();
    list->close(handles, closes, closeCodes);
    if (!WaylandRoundTrip())
        for (ULONG k = 0; k < closes; ++k)
            closeCodes[k] = ERR_NOT_CONNECTED;
    for (ULONG k = 0; k < closes; ++k)
        codes[at[k]] = closeCodes[k];
}

ULONG closedBefore;

bool AToplevelClosed() {
    return ToplevelsClosed() != closedBefore;
}

// Between two snapshots the compositor's events are read as they come: a toplevel that closed
// is a window that went.
ULONG AwaitChange(ULONG msec) {
    closedBefore = ToplevelsClosed();
    ULONG left = display && list ? WaylandAwaitOn(display, msec, AToplevelClosed) : msec;
    if (left == 0 || (display && !wl_display_get_error(display) && AToplevelClosed()))
        return left;
    // A connection that broke tells nothing more until the next snapshot.
    DosSleep(left);
    return 0;
}

} // namespace

uint32_t WaylandCompositor() {
    return display ? PeerProcess(wl_display_get_fd(display)) : 0;
}

bool WaylandRoundTrip() {
    return RoundTrip();
}

ULONG WaylandAwaitOn(wl_display* on, ULONG msec, bool (*changed)()) {
    unsigned long left = msec;
    while (left > 0) {
        if (wl_display_dispatch_pending(on) < 0)
            break;
        if (changed())
            break;
        if (wl_display_prepare_read(on) != 0)
            continue; // more events came in: they are dispatched first
        if (wl_display_flush(on) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(on);
            break;
        }
        left = AwaitReadable(wl_display_get_fd(on), left);
        if (left == 0) {
            wl_display_cancel_read(on);
            break;
        }
        if (wl_display_read_events(on) < 0)
            break;
    }
    return static_cast<ULONG>(left);
}

// Sends what is queued with a sync and dispatches every event until the compositor answers it.
// Each read that brings bytes starts the bound again: a compositor busy with a pass is waited for.
bool WaylandRoundTripOn(wl_display* on) {
    if (!on || wl_display_get_error(on))
        return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(on);
    wl_callback_add_listener(callback, &doneListener, &done);
    bool ok = true;
    while (ok && !done) {
        if (wl_display_prepare_read(on) != 0) {
            ok = wl_display_dispatch_pending(on) >= 0;
            continue;
        }
        if (!Flush(on) || !Ready(on, POLLIN)) {
            wl_display_cancel_read(on);
            ok = false;
        } else {
            ok = wl_display_read_events(on) >= 0 && wl_display_dispatch_pending(on) >= 0;
            AnswerHeard();
        }
    }
    wl_callback_destroy(callback);
    return ok;
}

bool WaylandAnsweredWithoutList() {
    return answeredWithoutList;
}

const Desktop waylandDesktop = {ConnectAny, Snapshot,          Post,       Disconnect,
                                nullptr,    WaylandCompositor, AwaitChange};
const Desktop plasmaDesktop = {ConnectPlasma, Snapshot,          Post,       Disconnect,
                               nullptr,       WaylandCompositor, AwaitChange};
