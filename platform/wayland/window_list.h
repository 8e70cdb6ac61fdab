// What the Wayland connection shares with each window-list protocol (one file each): how the
// protocol binds its manager and turns its events into the toplevel list, and the round trips
// it may ask of the connection.
#pragma once

#include <cstdint>

#include <wayland-client.h>

#include "platform/platform.h"

struct WindowList {
    const wl_interface* manager;
    // The version to bind of what the compositor offers; 0 when it lacks what the list needs.
    uint32_t (*version)(uint32_t offered);
    // Takes the manager just bound.
    void (*bound)(wl_proxy* manager, uint32_t version);
    // Brings the toplevel list up to date: one round trip or a fixed few; false once the
    // connection broke.
    bool (*refresh)();
    // Asks the windows of handles in the list to close, all before any answer is read; each
    // one's error code (0 when sent) in codes.
    void (*close)(void* const* handles, ULONG count, ULONG* codes);
    void (*releaseManager)();
    // A list over the compositor's own socket (sway's IPC) instead of a Wayland protocol: its
    // handles are no Wayland objects, and each close is answered.
    bool ownSocket;
};

extern const WindowList wlrWindowList;    // wlr_window_list.cpp
extern const WindowList plasmaWindowList; // plasma_window_list.cpp
extern const WindowList swayWindowList;   // sway_window_list.cpp
// Connects to sway's IPC socket when the compositor of the session's Wayland socket is the process
// that listens on it; SwayCompositor() is that process while connected, else 0.
bool SwayConnect();
uint32_t SwayCompositor();

// A window's id in the toplevel list travels as the user data of its handle's listener.
inline void* ListenerData(HWND id) {
    return reinterpret_cast<void*>(uintptr_t{id});
}
inline HWND IdOf(void* data) {
    return static_cast<HWND>(reinterpret_cast<uintptr_t>(data));
}

// Whatever the compositor has sent up to now has been handled; false once the connection broke.
bool WaylandRoundTrip();
// The compositor's process, 0 when unknown.
uint32_t WaylandCompositor();
