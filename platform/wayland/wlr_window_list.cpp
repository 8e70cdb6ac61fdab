// The wlroots toplevel list (sway, Hyprland, river, labwc, wayfire, ...): once the manager is
// bound, the compositor announces every toplevel with its title and `done`, and keeps the list
// current with each round trip. Quit is the handle's `close`.
#include "platform/wayland/protocol_numbers.h"
#include "platform/wayland/toplevel_list.h"
#include "platform/wayland/window_list.h"

namespace {

using namespace wlr;

uint32_t manager;

// A dialog, with a parent window: a taskbar shows its parent only.
constexpr unsigned kHasParent = 1;

void Destroy(uint32_t handle) {
    WireForget(handle);
    WireBegin(handle, kHandleDestroy);
    WireEnd();
}

void OnToplevel(uint32_t handle) {
    HWND id = ToplevelAnnounced(HandleOf(handle));
    if (id) // else the list is full: this one is not followed
        WireKeep(handle, id);
    else
        Destroy(handle);
}

void Event(uint32_t object, uint32_t value, uint32_t opcode, WireArgs* args) {
    if (object == manager && manager != 0) {
        if (opcode == kManagerToplevel)
            OnToplevel(WireUint(args));
        else if (opcode == kManagerFinished) // no more toplevels; those announced stay valid
            manager = 0;
        return;
    }
    HWND id = value;
    if (id == 0)
        return;
    if (opcode == kHandleTitle) {
        if (const char* title = WireString(args))
            ToplevelTitle(id, title);
    } else if (opcode == kHandleDone) {
        ToplevelDone(id);
    } else if (opcode == kHandleClosed) {
        ToplevelClosed(id);
        Destroy(object);
    } else if (opcode == kHandleParent) {
        ToplevelHidden(id, kHasParent, WireUint(args) != 0);
    }
}

uint32_t Version(uint32_t offered) {
    return offered < 3 ? offered : 3;
}

void Bound(uint32_t bound, uint32_t) {
    manager = bound;
}

void Close(void* const* handles, ULONG count, ULONG* codes) {
    for (ULONG i = 0; i < count; ++i) {
        WireBegin(ObjectOf(handles[i]), kHandleClose);
        WireEnd();
        codes[i] = 0;
    }
}

// The connection closes next, and the compositor drops the manager and the handles with it.
void ReleaseManager() {
    manager = 0;
}

} // namespace

const WindowList wlrWindowList = {
    "zwlr_foreign_toplevel_manager_v1",
    Version,
    Bound,
    Event,
    WaylandRoundTrip,
    Close,
    ReleaseManager,
};
