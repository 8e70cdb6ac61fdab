// wl_floor: the least a window search by title can do on a wlroots compositor, for comparison.
// Binds the toplevel list, takes one round trip for every toplevel and its title, and exits 0
// when a title contains the argument, 2 otherwise. Written without the C++ library, like appquit,
// so that both start alike.
#include <cstring>

#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

const char* needle;
int found;
zwlr_foreign_toplevel_manager_v1* manager;

void OnTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    if (std::strstr(title, needle))
        found = 1;
}
void OnString(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OnState(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
void OnEvent(void*, zwlr_foreign_toplevel_handle_v1*) {}
void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    OnTitle, OnString, OnOutput, OnOutput, OnState, OnEvent, OnEvent, OnParent};

void OnToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, nullptr);
}
void OnFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}
const zwlr_foreign_toplevel_manager_v1_listener managerListener = {OnToplevel, OnFinished};

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name))
        manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 3));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
    needle = argv[1];
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 2;
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (manager) {
        zwlr_foreign_toplevel_manager_v1_add_listener(manager, &managerListener, nullptr);
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
    return found ? 0 : 2;
}
