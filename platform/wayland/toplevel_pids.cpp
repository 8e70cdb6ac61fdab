// phoc sends a pidfd of the process behind each toplevel of its ext list; the kernel names the
// process it stands for in the descriptor's fdinfo ("Pid:", 0 for one outside the run's PID
// namespace, -1 for one that has ended).
#include "platform/wayland/toplevel_pids.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ext-foreign-toplevel-list-v1-client-protocol.h"
#include "phoc-foreign-toplevel-pidfd-v1-client-protocol.h"
#include "platform/processes.h"
#include "platform/wayland/window_list.h"

namespace {

// One slot of the fixed table. A slot keeps its place for as long as its handle lives, so the
// index stored in the proxies stays valid.
struct Named {
    ext_foreign_toplevel_handle_v1* handle; // null: free
    phoc_foreign_toplevel_pidfd_v1* pidfd;  // until it has finished
    // Keeps a toplevel that has sent no app_id apart from one whose app_id is an empty string.
    bool hasAppId;
    char appId[128];
    uint32_t pid;
};

struct Pids {
    uint32_t listName, managerName; // offered, 0: not
    ext_foreign_toplevel_list_v1* list;
    phoc_foreign_toplevel_pidfd_manager_v1* manager;
    Named toplevels[kMaxListedWindows]; // its index each handle's user data
    // Raised once for each pidfd requested and lowered only in Finish, so it matches the number of
    // slots with a non-null pidfd.
    ULONG pending;                      // pidfds asked for that have not finished
    bool partial;                       // it does not hold every toplevel
};
Pids pids;

// Reads the pid from the line that starts with "Pid:". The newline in the search keeps a longer
// field name ending in those letters from matching, and line + 5 steps over it and the four
// characters after it: "\nPid:\t1234" gives 1234, while 0, -1 or no such line gives 0.
uint32_t ProcessOf(int pidfd) {
    char path[64], text[1024];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
    ReadShortFile(path, text, sizeof text);
    const char* line = std::strstr(text, "\nPid:");
    long pid = line ? std::strtol(line + 5, nullptr, 10) : 0;
    return pid > 0 ? static_cast<uint32_t>(pid) : 0;
}

// Works for a handle and for its pidfd object alike, since both carry the same slot index as user
// data.
Named& Of(void* target) {
    return pids.toplevels[reinterpret_cast<uintptr_t>(
        wl_proxy_get_user_data(static_cast<wl_proxy*>(target)))];
}

// May run twice for one toplevel, on the pidfd's `finished` and on the handle's `closed`. The null
// check makes the second call do nothing, so pending is not lowered twice.
void Finish(Named& toplevel) {
    if (!toplevel.pidfd)
        return;
    phoc_foreign_toplevel_pidfd_v1_destroy(toplevel.pidfd);
    toplevel.pidfd = nullptr;
    --pids.pending;
}

int OnPidfdEvent(const void*, void* target, uint32_t opcode, const wl_message*, wl_argument* args) {
    Named& toplevel = Of(target);
    if (opcode == WAYLAND_EVENT(phoc_foreign_toplevel_pidfd_v1_listener, pidfd)) {
        toplevel.pid = ProcessOf(args[0].h);
        // The descriptor received with the event belongs to the client. It has to stay open until
        // ProcessOf has read its fdinfo entry, and would leak if not closed here.
        close(args[0].h);
    } else if (opcode == WAYLAND_EVENT(phoc_foreign_toplevel_pidfd_v1_listener, finished)) {
        Finish(toplevel);
    }
    return 0;
}

int OnHandleEvent(const void*, void* target, uint32_t opcode, const wl_message*,
                  wl_argument* args) {
    Named& toplevel = Of(target);
    if (opcode == WAYLAND_EVENT(ext_foreign_toplevel_handle_v1_listener, app_id)) {
        toplevel.hasAppId = args[0].s != nullptr;
        // An app_id longer than 127 bytes is cut to fit.
        std::snprintf(toplevel.appId, sizeof toplevel.appId, "%s", args[0].s ? args[0].s : "");
    } else if (opcode == WAYLAND_EVENT(ext_foreign_toplevel_handle_v1_listener, closed)) {
        // Must come before the slot is cleared: clearing first would lose the pidfd proxy and
        // leave pending raised for good.
        Finish(toplevel);
        ext_foreign_toplevel_handle_v1_destroy(toplevel.handle);
        toplevel = {};
    }
    return 0;
}

int OnListEvent(const void*, void*, uint32_t opcode, const wl_message*, wl_argument* args) {
    if (opcode == WAYLAND_EVENT(ext_foreign_toplevel_list_v1_listener, toplevel)) {
        auto* handle = reinterpret_cast<ext_foreign_toplevel_handle_v1*>(args[0].o);
        uintptr_t i = 0;
        // Takes the lowest free slot: with 0, 1 and 2 in use, closing 1 gives 1 to the next
        // toplevel. Slot order is therefore not announcement order.
        while (i < kMaxListedWindows && pids.toplevels[i].handle)
            ++i;
        if (i == kMaxListedWindows) {
            // Stays set until ReleaseToplevelPids, even if slots free up later, because this
            // toplevel is not followed again.
            pids.partial = true;
            ext_foreign_toplevel_handle_v1_destroy(handle);
            return 0;
        }
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(handle), OnHandleEvent, nullptr,
                                reinterpret_cast<void*>(i));
        Named& toplevel = pids.toplevels[i];
        // The pid stays 0 until the pidfd event arrives, so a reader cannot tell a pending process
        // from an unknown one by this field alone.
        toplevel = {handle, phoc_foreign_toplevel_pidfd_manager_v1_get_pidfd(pids.manager, handle),
                    false, "", 0};
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(toplevel.pidfd), OnPidfdEvent, nullptr,
                                reinterpret_cast<void*>(i));
        ++pids.pending;
    } else if (opcode == WAYLAND_EVENT(ext_foreign_toplevel_list_v1_listener, finished)) {
        pids.partial = true; // no more toplevels are announced: the list no longer tells
    }
    return 0;
}

} // namespace

void ToplevelPidsOffered(uint32_t name, const char* interface, uint32_t) {
    if (!std::strcmp(interface, ext_foreign_toplevel_list_v1_interface.name))
        pids.listName = name;
    else if (!std::strcmp(interface, phoc_foreign_toplevel_pidfd_manager_v1_interface.name))
        pids.managerName = name;
}

bool BindToplevelPids(wl_registry* registry) {
    uint32_t listName = pids.listName, managerName = pids.managerName;
    // Offers are used up by each call, even one that returns false, so names from an earlier
    // registry are not bound later.
    pids.listName = pids.managerName = 0;
    if (!listName || !managerName || pids.list)
        return false;
    pids.manager = static_cast<phoc_foreign_toplevel_pidfd_manager_v1*>(wl_registry_bind(
        registry, managerName, &phoc_foreign_toplevel_pidfd_manager_v1_interface, 1));
    pids.list = static_cast<ext_foreign_toplevel_list_v1*>(
        wl_registry_bind(registry, listName, &ext_foreign_toplevel_list_v1_interface, 1));
    // The list needs no user data: its events work on pids directly.
    wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(pids.list), OnListEvent, nullptr, nullptr);
    return true;
}

bool ToplevelPidsPending() {
    return pids.pending > 0;
}

// The result lies in a static array that the next call overwrites. With partial set the count is
// 0, though *named still points at the array.
ULONG NamedToplevels(const NamedToplevel** named) {
    static NamedToplevel held[kMaxListedWindows];
    ULONG count = 0;
    for (const Named& toplevel : pids.toplevels)
        if (toplevel.handle && !pids.partial)
            held[count++] = {toplevel.hasAppId ? toplevel.appId : nullptr, toplevel.pid};
    *named = held;
    return count;
}

// Proxies only: the compositor drops its side with the connection.
void ReleaseToplevelPids() {
    for (Named& toplevel : pids.toplevels) {
        if (toplevel.pidfd)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(toplevel.pidfd));
        if (toplevel.handle)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(toplevel.handle));
    }
    if (pids.list)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pids.list));
    if (pids.manager)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pids.manager));
    // Also clears the offers, partial and pending, so the next connection starts afresh and does
    // not wait for pidfds of this one.
    pids = {};
}
