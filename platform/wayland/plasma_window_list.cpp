// KDE Plasma's window list (KWin), which KWin offers only to a program that a desktop entry
// grants it. The manager announces each window; the window's title, state flags and process
// follow once the list asks for the window, up to `initial_state`. All windows announced in one
// round trip are asked for together, so a snapshot costs at most two round trips. Windows are
// listed in the order KWin announced them: oldest first. Quit is the window's `close`.
#include "plasma-window-management-client-protocol.h"
#include "platform/judge.h"
#include "platform/run_hosts.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/window_list.h"

namespace {

// The versions the list needs: the first with `initial_state`, the first that announces windows
// with their uuid, and the first that sends no stacking order unless asked.
constexpr uint32_t kInitialStateSince = 4;
constexpr uint32_t kWindowWithUuidSince = 13;
constexpr uint32_t kStackingOrderOnRequestSince = 17;

org_kde_plasma_window_management* manager;
uint32_t managerVersion;
RunHosts hosts;
bool askedForWindows; // since the latest round trip

int OnWindowEvent(const void*, void* target, uint32_t opcode, const wl_message*,
                  wl_argument* args) {
    auto* window = static_cast<org_kde_plasma_window*>(target);
    HWND id = IdOf(target);
    switch (opcode) {
    case WAYLAND_EVENT(org_kde_plasma_window_listener, title_changed):
        ToplevelTitle(id, args[0].s ? args[0].s : "");
        if (ToplevelSettled(id))
            ToplevelDone(id);
        break;
    case WAYLAND_EVENT(org_kde_plasma_window_listener, state_changed):
        ToplevelSkipsTaskbar(id, args[0].u & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR);
        ToplevelUncloseable(id, !(args[0].u & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_CLOSEABLE));
        break;
    case WAYLAND_EVENT(org_kde_plasma_window_listener, pid_changed):
        ToplevelProcess(id, args[0].u);
        ToplevelRunHost(id, ProcessRunHost(args[0].u, hosts));
        break;
    case WAYLAND_EVENT(org_kde_plasma_window_listener, initial_state):
        ToplevelDone(id);
        break;
    case WAYLAND_EVENT(org_kde_plasma_window_listener, parent_window):
        ToplevelHasParent(id, args[0].o != nullptr);
        break;
    case WAYLAND_EVENT(org_kde_plasma_window_listener, unmapped):
        ToplevelClosed(id);
        org_kde_plasma_window_destroy(window);
        break;
    }
    return 0;
}

// Asks for a window the manager announced: by number before version 13, by uuid from 13 on.
void Follow(const char* uuid, uint32_t number) {
    askedForWindows = true;
    org_kde_plasma_window* window =
        uuid ? org_kde_plasma_window_management_get_window_by_uuid(manager, uuid)
             : org_kde_plasma_window_management_get_window(manager, number);
    if (!window)
        return;
    HWND id = ToplevelAnnounced(window);
    if (id)
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(window), OnWindowEvent, nullptr,
                                ProxyData(id));
    else // the list is full: this one is not followed
        org_kde_plasma_window_destroy(window);
}

int OnManagerEvent(const void*, void*, uint32_t opcode, const wl_message*, wl_argument* args) {
    if (opcode == WAYLAND_EVENT(org_kde_plasma_window_management_listener, window) &&
        managerVersion < kWindowWithUuidSince)
        Follow(nullptr, args[0].u);
    else if (opcode == WAYLAND_EVENT(org_kde_plasma_window_management_listener, window_with_uuid))
        Follow(args[1].s, 0);
    return 0;
}

// The stacking order is what limits the version. Bound at 11 to 16, KWin sends the whole of it
// in one message, and its Wayland library (before 1.23, and again from 1.26 on) drops a client
// rather than send it more than 4096 bytes: at about 100 windows from 12 on (uuids), about 1000
// at 11 (numbers). From 17 on KWin sends none unless asked. KWin 5 offers up to 16: version 10
// has every event the list needs and no stacking order. KWin 6 offers 17 or later (and answers a
// window asked for by number with an unmapped one): the list binds 17 and asks by uuid, or, built
// with a description older than 17, the newest it knows.
uint32_t Version(uint32_t offered) {
    if (offered < kInitialStateSince)
        return 0;
    if (offered < kStackingOrderOnRequestSince)
        return offered < 10 ? offered : 10;
    return Known(org_kde_plasma_window_management_interface, kStackingOrderOnRequestSince);
}

void Bound(wl_proxy* bound, uint32_t version, wl_registry*) {
    manager = reinterpret_cast<org_kde_plasma_window_management*>(bound);
    managerVersion = version;
    wl_proxy_add_dispatcher(bound, OnManagerEvent, nullptr, nullptr);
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
        org_kde_plasma_window_close(static_cast<org_kde_plasma_window*>(handles[i]));
        codes[i] = 0;
    }
}

// The connection closes next, and the compositor drops the manager with it.
void ReleaseManager() {
    if (manager)
        org_kde_plasma_window_management_destroy(manager);
    manager = nullptr;
}

} // namespace

const WindowList plasmaWindowList = {
    &org_kde_plasma_window_management_interface,
    Version,
    nullptr,
    Bound,
    Refresh,
    Close,
    ReleaseManager,
};
