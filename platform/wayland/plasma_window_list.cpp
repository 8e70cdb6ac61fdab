// KDE Plasma's window list (KWin), which KWin offers only to a program that a desktop entry
// grants it. The manager announces each window; the window's title, state flags and process
// follow once the list asks for the window, up to `initial_state`. All windows announced in one
// round trip are asked for together, so a snapshot costs at most two round trips. Windows are
// listed in the order KWin announced them: oldest first. Quit is the window's `close`.
#include "platform/run_hosts.h"
#include "platform/wayland/protocol_numbers.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/window_list.h"

namespace {

using namespace plasma;

// Why a window is left out of the task list. KWin's own windows (its desktop, its panels) cannot
// be closed; nor can an X client's without a close button, which a taskbar shows.
constexpr unsigned kSkipsTheTaskbar = 1;
constexpr unsigned kHostsTheRun = 2;
// A dialog, with a parent window: Plasma's taskbar shows its parent only.
constexpr unsigned kHasParent = 4;

uint32_t manager;
uint32_t managerVersion;
RunHosts hosts;
bool askedForWindows; // since the latest round trip

void OnWindowEvent(uint32_t window, HWND id, uint32_t opcode, WireArgs* args) {
    if (opcode == kWindowTitleChanged) {
        if (const char* title = WireString(args)) {
            ToplevelTitle(id, title);
            if (ToplevelSettled(id))
                ToplevelDone(id);
        }
    } else if (opcode == kWindowStateChanged) {
        uint32_t flags = WireUint(args);
        ToplevelHidden(id, kSkipsTheTaskbar, flags & kStateSkipTaskbar);
        ToplevelHidden(id, kUnlessXShowsIt, !(flags & kStateCloseable));
    } else if (opcode == kWindowPidChanged) {
        uint32_t pid = WireUint(args);
        ToplevelProcess(id, pid);
        ToplevelHidden(id, kHostsTheRun, IsRunHost(hosts, pid));
    } else if (opcode == kWindowInitialState) {
        ToplevelDone(id);
    } else if (opcode == kWindowParentWindow) {
        ToplevelHidden(id, kHasParent, WireUint(args) != 0);
    } else if (opcode == kWindowUnmapped) {
        ToplevelClosed(id);
        WireForget(window);
        WireBegin(window, kWindowDestroy);
        WireEnd();
    }
}

// Asks for a window the manager announced: by number before version 13, by uuid from 13 on.
// The compositor takes a client's new ids only in order, so each one made is asked for.
void Follow(const char* uuid, uint32_t number) {
    askedForWindows = true;
    uint32_t window = WireNewObject(0);
    if (!window)
        return;
    WireBegin(manager, uuid ? kManagementGetWindowByUuid : kManagementGetWindow);
    WirePutUint(window);
    if (uuid)
        WirePutString(uuid);
    else
        WirePutUint(number);
    WireEnd();
    HWND id = ToplevelAnnounced(HandleOf(window));
    if (id) {
        WireKeep(window, id);
    } else { // the list is full: this one is not followed
        WireBegin(window, kWindowDestroy);
        WireEnd();
    }
}

void Event(uint32_t object, uint32_t value, uint32_t opcode, WireArgs* args) {
    if (object != manager || manager == 0) {
        if (value)
            OnWindowEvent(object, value, opcode, args);
    } else if (opcode == kManagementWindow && managerVersion < kWindowWithUuidSince) {
        Follow(nullptr, WireUint(args));
    } else if (opcode == kManagementWindowWithUuid) {
        WireUint(args);
        if (const char* uuid = WireString(args))
            Follow(uuid, 0);
    }
}

// The stacking order is what limits the version. Bound at 11 to 16, KWin sends the whole of it
// in one message, and its Wayland library (before 1.23, and again from 1.26 on) drops a client
// rather than send it more than 4096 bytes: at about 100 windows from 12 on (uuids), about 1000
// at 11 (numbers). From 17 on KWin sends none unless asked. KWin 5 offers up to 16: version 10
// has every event the list needs and no stacking order. KWin 6 offers 17 or later (and answers a
// window asked for by number with an unmapped one): the list binds 17 and asks by uuid.
constexpr uint32_t kNewest = kStackingOrderOnRequestSince;

uint32_t Version(uint32_t offered) {
    if (offered < kInitialStateSince)
        return 0;
    if (offered <= 16)
        return offered < 10 ? offered : 10;
    return kNewest;
}

void Bound(uint32_t bound, uint32_t version) {
    manager = bound;
    managerVersion = version;
    FindRunHosts(&hosts, WaylandCompositor());
}

// The windows announced in the first round trip are asked for, and answer, in the second.
bool Refresh() {
    askedForWindows = false;
    if (!WaylandRoundTrip())
        return false;
    return !askedForWindows || WaylandRoundTrip();
}

void Close(void* const* handles, ULONG count, ULONG* codes) {
    for (ULONG i = 0; i < count; ++i) {
        WireBegin(ObjectOf(handles[i]), kWindowClose);
        WireEnd();
        codes[i] = 0;
    }
}

// The connection closes next, and the compositor drops the manager and the windows with it.
void ReleaseManager() {
    manager = 0;
}

} // namespace

const WindowList plasmaWindowList = {
    "org_kde_plasma_window_management", Version, Bound, Event, Refresh, Close, ReleaseManager,
};
