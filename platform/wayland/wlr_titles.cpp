// The wlroots toplevel list read for its titles alone, on a connection of its own: sway lists
// the same titles there as in its layout tree, set together.
#include "platform/wayland/wlr_titles.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/title_field.h"
#include "platform/wayland/window_list.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

struct Slot {
    zwlr_foreign_toplevel_handle_v1* handle; // null: free
    bool holds;
};

// The connection and what it told, all of it let go with it.
struct Titles {
    int socketFd = -1; // taken, until the display has it
    wl_display* display;
    zwlr_foreign_toplevel_manager_v1* manager;
    bool tried, broken, overflowed;
    const char* lookedFor;
    // One slot a toplevel, its index its proxy's user data; more than the task list holds is not
    // followed.
    Slot slots[kMaxListedWindows];
};
Titles list;

int OnHandleEvent(const void*, void* target, uint32_t opcode, const wl_message*,
                  wl_argument* args) {
    Slot& slot = list.slots[reinterpret_cast<uintptr_t>(
        wl_proxy_get_user_data(static_cast<wl_proxy*>(target)))];
    if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, title)) {
        char title[sizeof(SWCNTRL::szSwtitle)];
        const char* text = args[0].s ? args[0].s : "";
        StoreUtf8Title(text, std::strlen(text), title, sizeof title);
        slot.holds = TitleHolds(title, list.lookedFor);
    } else if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, closed)) {
        zwlr_foreign_toplevel_handle_v1_destroy(slot.handle);
        slot = {};
    }
    return 0;
}

int OnManagerEvent(const void*, void*, uint32_t opcode, const wl_message*, wl_argument* args) {
    if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_manager_v1_listener, toplevel)) {
        auto* handle = reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(args[0].o);
        uintptr_t i = 0;
        while (i < kMaxListedWindows && list.slots[i].handle)
            ++i;
        if (i == kMaxListedWindows) {
            list.overflowed = true;
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
            return 0;
        }
        // One that never gets a title has none, as in the tree.
        list.slots[i] = {handle, TitleHolds("", list.lookedFor)};
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(handle), OnHandleEvent, nullptr,
                                reinterpret_cast<void*>(i));
    } else if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_manager_v1_listener, finished)) {
        // No toplevels are announced from now on: the list no longer tells.
        list.broken = true;
    }
    return 0;
}

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!list.manager && !std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name)) {
        list.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 1));
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(list.manager), OnManagerEvent, nullptr,
                                nullptr);
        *static_cast<bool*>(data) = true;
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

// A connection that breaks only sends the run to the tree: libwayland's lines would say nothing
// the run needs.
void SayNothing(const char*, va_list) {}

// The round trip that brings the registry binds the list; each later one brings the toplevels.
bool RoundTrip() {
    int watched = WatchedConnection();
    WatchConnection(wl_display_get_fd(list.display));
    bool ok = WaylandRoundTripOn(list.display);
    WatchConnection(watched);
    return ok;
}

bool Connect() {
    wl_log_set_handler_client(SayNothing);
    // The display owns the socket from now on, and closes it also when it fails.
    list.display = list.socketFd >= 0 ? wl_display_connect_to_fd(list.socketFd) : nullptr;
    list.socketFd = -1;
    if (!list.display)
        return false;
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(list.display);
    wl_registry_add_listener(registry, &registryListener, &offered);
    bool ok = RoundTrip() && offered;
    wl_registry_destroy(registry);
    return ok;
}

bool NoneHolds() {
    for (const Slot& slot : list.slots)
        if (slot.handle && slot.holds)
            return false;
    return true;
}

} // namespace

void WlrTitlesTake(int fd) {
    WlrTitlesRelease();
    list.socketFd = fd;
}

Knowledge WlrTitlesHold(const char* folded) {
    list.lookedFor = folded;
    if (!list.tried)
        list.broken = !Connect();
    list.tried = true;
    list.broken = list.broken || !RoundTrip();
    return WlrTitlesHeld();
}

Knowledge WlrTitlesHeld() {
    if (!WlrTitlesFollowed())
        return kNotKnown;
    return NoneHolds() ? kKnownNo : kKnownYes;
}

bool WlrTitlesFollowed() {
    return list.display && !list.broken && !list.overflowed;
}

// Time left with a title still holding: the connection broke, and the wait looks again.
ULONG WlrTitlesAwait(ULONG msec) {
    ULONG left = WaylandAwaitOn(list.display, msec, NoneHolds);
    list.broken = list.broken || (left > 0 && !NoneHolds());
    return left;
}

int WlrTitlesGiveBack() {
    int fd = list.display ? -1 : list.socketFd;
    list.socketFd = -1;
    WlrTitlesRelease();
    return fd;
}

void WlrTitlesRelease() {
    for (Slot& slot : list.slots)
        if (slot.handle)
            zwlr_foreign_toplevel_handle_v1_destroy(slot.handle);
    if (list.manager)
        zwlr_foreign_toplevel_manager_v1_destroy(list.manager);
    if (list.display)
        wl_display_disconnect(list.display);
    else if (list.socketFd >= 0)
        close(list.socketFd);
    list = Titles{};
}
