// The wlroots toplevel list (sway, Hyprland, river, labwc, wayfire, ...): once the manager is
// bound, the compositor announces every toplevel with its title and `done`, and keeps the list
// current with each round trip. Quit is the handle's `close`.
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/window_list.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

zwlr_foreign_toplevel_manager_v1* manager;

// A dialog, with a parent window: a taskbar shows its parent only.
constexpr unsigned kHasParent = 1;

void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    ToplevelTitle(IdOf(data), title);
}

void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    ToplevelDone(IdOf(data));
}

void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    ToplevelClosed(IdOf(data));
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void OnAppId(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OnState(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
void OnParent(void* data, zwlr_foreign_toplevel_handle_v1*,
              zwlr_foreign_toplevel_handle_v1* parent) {
    ToplevelHidden(IdOf(data), kHasParent, parent != nullptr);
}

const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    OnTitle, OnAppId, OnOutput, OnOutput, OnState, OnDone, OnClosed, OnParent,
};

void OnToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    HWND id = ToplevelAnnounced(handle);
    if (!id) { // the list is full: this one is not followed
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        return;
    }
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, ListenerData(id));
}

// The compositor announces no more toplevels; those it has stay valid.
void OnFinished(void*, zwlr_foreign_toplevel_manager_v1* finished) {
    zwlr_foreign_toplevel_manager_v1_destroy(finished);
    manager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {OnToplevel, OnFinished};

uint32_t Version(uint32_t offered) {
    return offered < 3 ? offered : 3;
}

void Bound(wl_proxy* proxy, uint32_t) {
    manager = reinterpret_cast<zwlr_foreign_toplevel_manager_v1*>(proxy);
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &managerListener, nullptr);
}

void Close(void* const* handles, ULONG count, ULONG* codes) {
    for (ULONG i = 0; i < count; ++i) {
        zwlr_foreign_toplevel_handle_v1_close(
            static_cast<zwlr_foreign_toplevel_handle_v1*>(handles[i]));
        codes[i] = 0;
    }
}

void ReleaseManager() {
    if (manager)
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
    manager = nullptr;
}

} // namespace

const WindowList wlrWindowList = {
    &zwlr_foreign_toplevel_manager_v1_interface,
    Version,
    Bound,
    WaylandRoundTrip,
    Close,
    ReleaseManager,
    false,
};
