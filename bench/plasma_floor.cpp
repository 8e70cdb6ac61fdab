// plasma_floor: the least a window search by title can do with KDE Plasma's window list, for
// comparison. Binds the list at the version appquit binds (10 on KWin 5; 17 on KWin 6, where
// windows are asked for by uuid), asks for every window announced in the first round trip, takes a
// second for their titles, and exits 0 when a title contains the argument, 2 otherwise. With
// --quit it then closes every such window and confirms the closes with one more round trip.
// Written without the C++ library, like appquit, so that both start alike.
#include <cstring>

#include <wayland-client.h>

#include "plasma-window-management-client-protocol.h"

namespace {

const char* needle;
int found;
org_kde_plasma_window* matched[4096];
org_kde_plasma_window_management* manager;
uint32_t version;

void OnTitle(void*, org_kde_plasma_window* window, const char* title) {
    if (std::strstr(title, needle) && found < 4096)
        matched[found++] = window;
}
void OnText(void*, org_kde_plasma_window*, const char*) {}
void OnNumber(void*, org_kde_plasma_window*, uint32_t) {}
void OnSigned(void*, org_kde_plasma_window*, int32_t) {}
void OnEvent(void*, org_kde_plasma_window*) {}
void OnParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void OnGeometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}
void OnMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
const org_kde_plasma_window_listener windowListener = {
    OnTitle,    OnText,   OnNumber, OnSigned, OnText, OnEvent, OnEvent, OnParent, OnGeometry,
    OnEvent,    OnNumber, OnText,   OnText,   OnMenu, OnText,  OnText,  OnText,
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
    OnGeometry,
#endif
#ifdef ORG_KDE_PLASMA_WINDOW_MAPPED_SINCE_VERSION
    OnEvent,
#endif
};

void Follow(org_kde_plasma_window* window) {
    org_kde_plasma_window_add_listener(window, &windowListener, nullptr);
}
void OnWindow(void*, org_kde_plasma_window_management* from, uint32_t id) {
    if (version < ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION)
        Follow(org_kde_plasma_window_management_get_window(from, id));
}
void OnUuid(void*, org_kde_plasma_window_management* from, uint32_t, const char* uuid) {
    Follow(org_kde_plasma_window_management_get_window_by_uuid(from, uuid));
}
void OnState(void*, org_kde_plasma_window_management*, uint32_t) {}
void OnOrder(void*, org_kde_plasma_window_management*, wl_array*) {}
void OnUuids(void*, org_kde_plasma_window_management*, const char*) {}
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
void OnOrderChanged(void*, org_kde_plasma_window_management*) {}
#endif
const org_kde_plasma_window_management_listener managerListener = {
    OnState, // show_desktop_changed
    OnWindow,       OnOrder, OnUuids, OnUuid,
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
    OnOrderChanged,
#endif
};

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t offered) {
    if (std::strcmp(interface, org_kde_plasma_window_management_interface.name))
        return;
    version = 10;
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
    if (offered >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION)
        version = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION;
#endif
    (void)offered;
    manager = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, version));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

} // namespace

int main(int argc, char** argv) {
    bool quit = argc == 3 && !std::strcmp(argv[1], "--quit");
    if (!quit && argc != 2)
        return 1;
    needle = argv[argc - 1];
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 2;
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (manager) {
        org_kde_plasma_window_management_add_listener(manager, &managerListener, nullptr);
        wl_display_roundtrip(display);
        wl_display_roundtrip(display);
    }
    for (int i = 0; quit && i < found; ++i)
        org_kde_plasma_window_close(matched[i]);
    if (quit && found)
        wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return found ? 0 : 2;
}
