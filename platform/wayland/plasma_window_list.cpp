// KDE Plasma's window list (KWin), which KWin offers only to a program that a desktop entry
// grants it. The manager announces each window; the window's title, state flags and process
// follow once the list asks for the window, up to `initial_state`. All windows announced in one
// round trip are asked for together, so a snapshot costs at most two round trips. Windows are
// listed in the order KWin announced them: oldest first. Quit is the window's `close`.
#include "plasma-window-management-client-protocol.h"
#include "platform/run_hosts.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/window_list.h"

namespace {

// Why a window is left out of the task list. KWin's own windows (its desktop, its panels) cannot
// be closed; nor can an X client's without a close button, which a taskbar shows.
constexpr unsigned kSkipsTheTaskbar = 1;
constexpr unsigned kHostsTheRun = 2;
// A dialog, with a parent window: Plasma's taskbar shows its parent only.
constexpr unsigned kHasParent = 4;

org_kde_plasma_window_management* manager;
uint32_t managerVersion;
RunHosts hosts;
bool askedForWindows; // since the latest round trip

void OnTitle(void* data, org_kde_plasma_window*, const char* title) {
    HWND id = IdOf(data);
    ToplevelTitle(id, title);
    if (ToplevelSettled(id))
        ToplevelDone(id);
}

void OnState(void* data, org_kde_plasma_window*, uint32_t flags) {
    HWND id = IdOf(data);
    ToplevelHidden(id, kSkipsTheTaskbar,
                   flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR);
    ToplevelHidden(id, kUnlessXShowsIt,
                   !(flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_CLOSEABLE));
}

void OnPid(void* data, org_kde_plasma_window*, uint32_t pid) {
    ToplevelProcess(IdOf(data), pid);
    ToplevelHidden(IdOf(data), kHostsTheRun, IsRunHost(hosts, pid));
}

void OnInitialState(void* data, org_kde_plasma_window*) {
    ToplevelDone(IdOf(data));
}

void OnUnmapped(void* data, org_kde_plasma_window* window) {
    ToplevelClosed(IdOf(data));
    org_kde_plasma_window_destroy(window);
}

void OnText(void*, org_kde_plasma_window*, const char*) {}
void OnNumber(void*, org_kde_plasma_window*, int32_t) {}
void OnNothing(void*, org_kde_plasma_window*) {}
void OnParent(void* data, org_kde_plasma_window*, org_kde_plasma_window* parent) {
    ToplevelHidden(IdOf(data), kHasParent, parent != nullptr);
}
void OnGeometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}
void OnMenu(void*, org_kde_plasma_window*, const char*, const char*) {}

const org_kde_plasma_window_listener windowListener = {
    OnTitle,    // title_changed
    OnText,     // app_id_changed
    OnState,    // state_changed
    OnNumber,   // virtual_desktop_changed
    OnText,     // themed_icon_name_changed
    OnUnmapped, // unmapped
    OnInitialState,
    OnParent,   // parent_window
    OnGeometry, // geometry
    OnNothing,  // icon_changed
    OnPid,      // pid_changed
    OnText,     // virtual_desktop_entered
    OnText,     // virtual_desktop_left
    OnMenu,     // application_menu
    OnText,     // activity_entered
    OnText,     // activity_left
    OnText,     // resource_name_changed
// Events of versions above the one bound never come; newer descriptions list them all the same.
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
    OnGeometry, // client_geometry
#endif
#ifdef ORG_KDE_PLASMA_WINDOW_MAPPED_SINCE_VERSION
    OnNothing, // mapped
#endif
};

void Follow(org_kde_plasma_window* window) {
    askedForWindows = true;
    HWND id = ToplevelAnnounced(window);
    if (!id) { // the list is full: this one is not followed
        org_kde_plasma_window_destroy(window);
        return;
    }
    org_kde_plasma_window_add_listener(window, &windowListener, ListenerData(id));
}

// Before version 13 windows come by number, from 13 on by uuid.
void OnWindow(void*, org_kde_plasma_window_management* from, uint32_t number) {
    if (managerVersion < ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION)
        Follow(org_kde_plasma_window_management_get_window(from, number));
}

void OnWindowWithUuid(void*, org_kde_plasma_window_management* from, uint32_t, const char* uuid) {
    Follow(org_kde_plasma_window_management_get_window_by_uuid(from, uuid));
}

void OnShowDesktop(void*, org_kde_plasma_window_management*, uint32_t) {}
void OnStackingOrder(void*, org_kde_plasma_window_management*, wl_array*) {}
void OnStackingOrderUuids(void*, org_kde_plasma_window_management*, const char*) {}
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
void OnStackingOrderChanged(void*, org_kde_plasma_window_management*) {}
#endif

const org_kde_plasma_window_management_listener managerListener = {
    OnShowDesktop,        // show_desktop_changed
    OnWindow,             // window
    OnStackingOrder,      // stacking_order_changed
    OnStackingOrderUuids, // stacking_order_uuid_changed
    OnWindowWithUuid,     // window_with_uuid
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
    OnStackingOrderChanged, // stacking_order_changed_2
#endif
};

// The stacking order is what limits the version. Bound at 11 to 16, KWin sends the whole of it
// in one message, and its Wayland library (before 1.23, and again from 1.26 on) drops a client
// rather than send it more than 4096 bytes: at about 100 windows from 12 on (uuids), about 1000
// at 11 (numbers). From 17 on KWin sends none unless asked, and that is the version bound where
// the protocol's description at build time knows it. KWin 5 offers up to 16: version 10 has
// every event the list needs and no stacking order. KWin 6 offers 17 or later and answers a
// window asked for by number with an unmapped one, so with an older description the list binds
// 16 and asks by uuid, up to about 100 windows.
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
constexpr uint32_t kNewest =
    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION;
#else
constexpr uint32_t kNewest = 16;
#endif

uint32_t Version(uint32_t offered) {
    if (offered < ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION)
        return 0;
    if (offered <= 16)
        return offered < 10 ? offered : 10;
    return kNewest;
}

void Bound(wl_proxy* proxy, uint32_t version) {
    manager = reinterpret_cast<org_kde_plasma_window_management*>(proxy);
    managerVersion = version;
    FindRunHosts(&hosts, WaylandCompositor());
    org_kde_plasma_window_management_add_listener(manager, &managerListener, nullptr);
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

void ReleaseManager() {
    if (manager)
        org_kde_plasma_window_management_destroy(manager);
    manager = nullptr;
}

} // namespace

const WindowList plasmaWindowList = {
    &org_kde_plasma_window_management_interface,
    Version,
    Bound,
    Refresh,
    Close,
    ReleaseManager,
    false,
};
