// What the Wayland connection shares with each window-list protocol (one file each): how the
// protocol binds its manager and turns its events into the toplevel list, and the round trips
// it may ask of the connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wayland-client.h>

#include "platform/platform.h"

struct WindowList {
    const wl_interface* manager;
    // The version to bind of what the compositor offers; 0 when it lacks what the list needs.
    uint32_t (*version)(uint32_t offered);
    // Notes another global the compositor offers, before the bind (null: none needed).
    void (*offered)(uint32_t name, const char* interface, uint32_t version);
    // Takes the manager just bound, and binds what else it needs of the registry.
    void (*bound)(wl_proxy* manager, uint32_t version, wl_registry* registry);
    // Brings the toplevel list up to date: one round trip or a fixed few; false once the
    // connection broke.
    bool (*refresh)();
    // Asks the windows of handles in the list to close, all before any answer is read; each
    // one's error code (0 when sent) in codes.
    void (*close)(void* const* handles, ULONG count, ULONG* codes);
    void (*releaseManager)();
};

extern const WindowList wlrWindowList;    // wlr_window_list.cpp
extern const WindowList plasmaWindowList; // plasma_window_list.cpp

// An event's opcode: its place in the listener that wayland-scanner makes of the description.
// The lists read events by opcode (wl_proxy_add_dispatcher), so that a description newer or
// older than the compositor's changes nothing: an event the list does not read is passed over.
#define WAYLAND_EVENT(listener, event) (offsetof(listener, event) / sizeof(void (*)()))

// A toplevel's id in the toplevel list travels as its proxy's user data.
inline void* ProxyData(HWND id) {
    return reinterpret_cast<void*>(uintptr_t{id});
}
inline HWND IdOf(void* target) {
    return static_cast<HWND>(
        reinterpret_cast<uintptr_t>(wl_proxy_get_user_data(static_cast<wl_proxy*>(target))));
}

// Whatever the compositor has sent up to now has been handled; false once the connection broke.
bool WaylandRoundTrip();
// The same on a connection of the caller's.
bool WaylandRoundTripOn(wl_display* on);
// Dispatches the connection's events as they come, for up to msec: the milliseconds left once
// changed() says so or the connection broke (wl_display_get_error tells), 0 once all passed.
ULONG WaylandAwaitOn(wl_display* on, ULONG msec, bool (*changed)());
// The compositor's process, 0 when unknown.
uint32_t WaylandCompositor();
// The version of an interface that this build's description knows.
inline uint32_t Known(const wl_interface& interface, uint32_t version) {
    uint32_t built = static_cast<uint32_t>(interface.version);
    return version < built ? version : built;
}
