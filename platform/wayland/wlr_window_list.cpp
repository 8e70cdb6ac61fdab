// The wlroots toplevel list (sway, Hyprland, river, labwc, wayfire, ...): once the manager is
// bound, the compositor announces every toplevel with its title and `done`, and keeps the list
// current with each round trip. Quit is the handle's `close`. The list names no process: the
// run's own terminal is known by its kind, its app id, or where phoc names the processes of its
// ext list, by the process of its app id (toplevel_pids.h).
#include <cstdio>
#include <cstring>

#include "platform/judge.h"
#include "platform/run_hosts.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/toplevel_pids.h"
#include "platform/wayland/window_list.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

zwlr_foreign_toplevel_manager_v1* manager;
RunHosts hosts;
RunHostKinds kinds;
bool pidsBound;

// Each toplevel's app id, for the processes of the ext list.
struct AppId {
    HWND id;
    bool has;
    char text[128];
};
AppId appIds[kMaxListedWindows];
ULONG appIdCount;

AppId* AppIdOf(HWND id) {
    for (ULONG i = 0; i < appIdCount; ++i)
        if (appIds[i].id == id)
            return &appIds[i];
    return nullptr;
}

// Marks each toplevel with the run's host its app id's process is, where the ext list names it.
void MarkHostsByProcess() {
    const NamedToplevel* named;
    ULONG namedCount = NamedToplevels(&named);
    for (ULONG i = 0; i < appIdCount; ++i) {
        const char* appId = appIds[i].has ? appIds[i].text : nullptr;
        ULONG same = 0;
        for (ULONG k = 0; k < appIdCount; ++k)
            same += appIds[k].has == appIds[i].has && !std::strcmp(appIds[k].text, appIds[i].text);
        uint32_t pid = ProcessOfAppId(appId, same, named, namedCount);
        ToplevelRunHost(appIds[i].id, pid ? ProcessRunHost(pid, hosts)
                                          : RunHostMark{0, false, OfRunHostKind(appId, kinds)});
    }
}

int OnHandleEvent(const void*, void* target, uint32_t opcode, const wl_message*,
                  wl_argument* args) {
    auto* handle = static_cast<zwlr_foreign_toplevel_handle_v1*>(target);
    HWND id = IdOf(target);
    switch (opcode) {
    case WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, title):
        ToplevelTitle(id, args[0].s ? args[0].s : "");
        break;
    case WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, app_id):
        ToplevelRunHost(id, RunHostMark{0, false, OfRunHostKind(args[0].s, kinds)});
        if (AppId* appId = AppIdOf(id)) {
            appId->has = args[0].s != nullptr;
            std::snprintf(appId->text, sizeof appId->text, "%s", args[0].s ? args[0].s : "");
        }
        break;
    case WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, done):
        ToplevelDone(id);
        break;
    case WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, closed):
        if (AppId* appId = AppIdOf(id))
            *appId = appIds[--appIdCount];
        ToplevelClosed(id);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        break;
    case WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, parent):
        ToplevelHasParent(id, args[0].o != nullptr);
        break;
    }
    return 0;
}

int OnManagerEvent(const void*, void*, uint32_t opcode, const wl_message*, wl_argument* args) {
    if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_manager_v1_listener, toplevel)) {
        auto* handle = reinterpret_cast<wl_proxy*>(args[0].o);
        HWND id = ToplevelAnnounced(handle);
        if (id && appIdCount < kMaxListedWindows)
            appIds[appIdCount++] = {id, false, ""};
        if (id) // else the list is full: this one is not followed
            wl_proxy_add_dispatcher(handle, OnHandleEvent, nullptr, ProxyData(id));
        else
            zwlr_foreign_toplevel_handle_v1_destroy(
                reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(handle));
    } else if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_manager_v1_listener, finished)) {
        // No more toplevels; those announced stay valid.
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        manager = nullptr;
    }
    return 0;
}

uint32_t Version(uint32_t offered) {
    return Known(zwlr_foreign_toplevel_manager_v1_interface, offered < 3 ? offered : 3);
}

void Bound(wl_proxy* bound, uint32_t, wl_registry* registry) {
    manager = reinterpret_cast<zwlr_foreign_toplevel_manager_v1*>(bound);
    wl_proxy_add_dispatcher(bound, OnManagerEvent, nullptr, nullptr);
    FindRunHosts(&hosts, WaylandCompositor());
    FindRunHostKinds(&kinds, hosts);
    pidsBound = BindToplevelPids(registry);
}

// The processes that the ext list was asked for come with one more round trip.
bool Refresh() {
    if (!WaylandRoundTrip() || (ToplevelPidsPending() && !WaylandRoundTrip()))
        return false;
    if (pidsBound)
        MarkHostsByProcess();
    return true;
}

void Close(void* const* handles, ULONG count, ULONG* codes) {
    for (ULONG i = 0; i < count; ++i) {
        zwlr_foreign_toplevel_handle_v1_close(
            static_cast<zwlr_foreign_toplevel_handle_v1*>(handles[i]));
        codes[i] = 0;
    }
}

// The connection closes next, and the compositor drops the manager with it.
void ReleaseManager() {
    if (manager)
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
    manager = nullptr;
    ReleaseToplevelPids();
    pidsBound = false;
    appIdCount = 0;
}

} // namespace

const WindowList wlrWindowList = {
    &zwlr_foreign_toplevel_manager_v1_interface,
    Version,
    ToplevelPidsOffered,
    Bound,
    Refresh,
    Close,
    ReleaseManager,
};
