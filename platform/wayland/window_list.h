// What the Wayland connection shares with each window-list protocol (one file each): how the
// protocol binds its manager and turns its events into the toplevel list, and the round trips
// it may ask of the connection.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/wayland/wire.h"

struct WindowList {
    const char* manager; // the interface's name
    // The version to bind of what the compositor offers; 0 when it lacks what the list needs.
    uint32_t (*version)(uint32_t offered);
    // Takes the manager just bound.
    void (*bound)(uint32_t manager, uint32_t version);
    // An event for the manager or for an object of the list's (value: the toplevel's id, 0 for
    // the manager and for objects no longer followed).
    void (*event)(uint32_t object, uint32_t value, uint32_t opcode, WireArgs* args);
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

// A toplevel's handle in the toplevel list is the Wayland object that stands for it.
inline void* HandleOf(uint32_t object) {
    return reinterpret_cast<void*>(uintptr_t{object});
}
inline uint32_t ObjectOf(void* handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}

// Whatever the compositor has sent up to now has been handled; false once the connection broke.
bool WaylandRoundTrip();
// The compositor's process, 0 when unknown.
uint32_t WaylandCompositor();
