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

int socketFd = -1;
wl_display* display;
zwlr_foreign_toplevel_manager_v1* manager;
bool tried, broken, overflowed;
const char* lookedFor;
// One slot a toplevel, its index its proxy's user data; more than the task list holds is not
// followed.
Slot slots[kMaxListedWindows];

int OnHandleEvent(const void*, void* target, uint32_t opcode, const wl_message*,
                  wl_argument* args) {
    Slot& slot =
        slots[reinterpret_cast<uintptr_t>(wl_proxy_get_user_data(static_cast<wl_proxy*>(target)))];
    if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_handle_v1_listener, title)) {
        char title[sizeof(SWCNTRL::szSwtitle)];
        const char* text = args[0].s ? args[0].s : "";
        StoreUtf8Title(text, std::strlen(text), title, sizeof title);
        slot.holds = TitleHolds(title, lookedFor);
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
        while (i < kMaxListedWindows && slots[i].handle)
            ++i;
        if (i == kMaxListedWindows) {
            overflowed = true;
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
            return 0;
        }
        // One that never gets a title has none, as in the tree.
        slots[i] = {handle, TitleHolds("", lookedFor)};
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(handle), OnHandleEvent, nullptr,
                                reinterpret_cast<void*>(i));
    } else if (opcode == WAYLAND_EVENT(zwlr_foreign_toplevel_manager_v1_listener, finished)) {
        // No toplevels are announced from now on: the list no longer tells.
        broken = true;
    }
    return 0;
}

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!manager && !std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name)) {
        manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 1));
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(manager), OnManagerEvent, nullptr,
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
    WatchConnection(wl_display_get_fd(display));
    bool ok = WaylandRoundTripOn(display);
    WatchConnection(watched);
    return ok;
}

bool Connect() {
    wl_log_set_handler_client(SayNothing);
    display = socketFd >= 0 ? wl_display_connect_to_fd(socketFd) : nullptr;
    if (!display)
        return false;
    socketFd = -1; // the display's now
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &offered);
    bool ok = RoundTrip() && offered;
    wl_registry_destroy(registry);
    return ok;
}

} // namespace

void WlrTitlesTake(int fd) {
    WlrTitlesRelease();
    socketFd = fd;
}

Knowledge WlrTitlesHold(const char* folded) {
    lookedFor = folded;
    if (!tried)
        broken = !Connect();
    tried = true;
    broken = broken || !RoundTrip();
    if (broken || overflowed)
        return kNotKnown;
    for (const Slot& slot : slots)
        if (slot.handle && slot.holds)
            return kKnownYes;
    return kKnownNo;
}

void WlrTitlesRelease() {
    for (Slot& slot : slots)
        if (slot.handle)
            zwlr_foreign_toplevel_handle_v1_destroy(slot.handle);
    if (manager)
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
    if (display)
        wl_display_disconnect(display);
    else if (socketFd >= 0)
        close(socketFd);
    display = nullptr;
    socketFd = -1;
    manager = nullptr;
    tried = broken = overflowed = false;
    std::memset(slots, 0, sizeof slots);
}
