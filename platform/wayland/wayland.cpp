// The desktop operations on a Wayland compositor that offers the wlroots toplevel list (sway,
// Hyprland, river, labwc, wayfire, ...). The manager is bound once per run; each snapshot is one
// round trip, after which the list holds every toplevel as of its latest `done`. Quit is the
// handle's `close`; the protocol has no save request.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <wayland-client.h>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/wayland/toplevel_list.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

constexpr uint32_t kManagerVersion = 3;

wl_display* display;
wl_registry* registry;
zwlr_foreign_toplevel_manager_v1* manager;
bool broken;
// A request went out since the last round trip. A compositor that sees the connection close
// may drop what it has not read yet, so the last close request is confirmed before leaving.
bool unconfirmed;

HWND IdOf(void* data) {
    return static_cast<HWND>(reinterpret_cast<uintptr_t>(data));
}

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
void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    OnTitle, OnAppId, OnOutput, OnOutput, OnState, OnDone, OnClosed, OnParent,
};

void OnToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    HWND id = ToplevelAnnounced(handle);
    if (!id) { // the list is full: this one is not followed
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        return;
    }
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener,
                                                 reinterpret_cast<void*>(uintptr_t{id}));
}

// The compositor announces no more toplevels; those it has stay valid.
void OnFinished(void*, zwlr_foreign_toplevel_manager_v1* finished) {
    zwlr_foreign_toplevel_manager_v1_destroy(finished);
    manager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {OnToplevel, OnFinished};

void OnGlobal(void*, wl_registry* from, uint32_t name, const char* interface, uint32_t version) {
    if (manager || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0)
        return;
    manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(from, name, &zwlr_foreign_toplevel_manager_v1_interface,
                         version < kManagerVersion ? version : kManagerVersion));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &managerListener, nullptr);
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

void ReleaseHandle(void* handle) {
    zwlr_foreign_toplevel_handle_v1_destroy(static_cast<zwlr_foreign_toplevel_handle_v1*>(handle));
}

// Whatever the compositor has sent up to now has been handled; false once the connection broke.
bool RoundTrip() {
    broken = broken || wl_display_roundtrip(display) < 0;
    unconfirmed = false;
    return !broken;
}

void Disconnect() {
    WatchConnection(-1);
    if (unconfirmed)
        RoundTrip();
    ForgetToplevels(ReleaseHandle);
    if (manager)
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
    manager = nullptr;
    if (registry)
        wl_registry_destroy(registry);
    registry = nullptr;
    wl_display_disconnect(display);
    display = nullptr;
    broken = false;
}

// One round trip learns whether the manager is there; its bind and the first toplevels travel
// with the first snapshot's round trip.
bool Connect() {
    display = wl_display_connect(nullptr);
    if (!display)
        return false;
    WatchConnection(wl_display_get_fd(display));
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    if (RoundTrip() && manager)
        return true;
    Disconnect();
    return false;
}

ULONG Snapshot(SWBLOCK* block, ULONG capacity) {
    return RoundTrip() ? StoreToplevels(block, capacity) : 0;
}

ULONG Post(HWND hwnd, DesktopRequest request) {
    if (request == kRequestSave)
        return ERR_NOT_ACCEPTED;
    // A toplevel that closed since the snapshot reads as an invalid handle.
    if (!RoundTrip())
        return ERR_NOT_CONNECTED;
    void* handle = ToplevelHandle(hwnd);
    if (!handle)
        return ERR_INVALID_HWND;
    zwlr_foreign_toplevel_handle_v1_close(static_cast<zwlr_foreign_toplevel_handle_v1*>(handle));
    unconfirmed = true;
    // A full socket buffer keeps the request for the next round trip; anything else is fatal.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        broken = true;
        return ERR_NOT_CONNECTED;
    }
    return 0;
}

} // namespace

const Desktop waylandDesktop = {Connect, Snapshot, Post, Disconnect};
