// plasma_floor: the least a window search by title can do with KDE Plasma's window list, for
// comparison. Binds the list at the version appquit binds on KWin 5, asks for every window
// announced in the first round trip, takes a second for their titles, and exits 0 when a title
// contains the argument, 2 otherwise. Written without the C++ library, like appquit, so that both
// start alike.
#include <cstring>

#include <wayland-client.h>

#include "plasma-window-management-client-protocol.h"

namespace {

const char* needle;
int found;
org_kde_plasma_window_management* manager;

void OnTitle(void*, org_kde_plasma_window*, const char* title) {
    if (std::strstr(title, needle))
        found = 1;
}
void OnText(void*, org_kde_plasma_window*, const char*) {}
void OnNumber(void*, org_kde_plasma_window*, uint32_t) {}
void OnSigned(void*, org_kde_plasma_window*, int32_t) {}
void OnEvent(void*, org_kde_plasma_window*) {}
void OnParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void OnGeometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}
void OnMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
const org_kde_plasma_window_listener windowListener = {
    OnTitle, OnText,   OnNumber, OnSigned, OnText, OnEvent, OnEvent, OnParent, OnGeometry,
    OnEvent, OnNumber, OnText,   OnText,   OnMenu, OnText,  OnText,  OnText};

void OnWindow(void*, org_kde_plasma_window_management* from, uint32_t id) {
    org_kde_plasma_window_add_listener(org_kde_plasma_window_management_get_window(from, id),
                                       &windowListener, nullptr);
}
void OnState(void*, org_kde_plasma_window_management*, uint32_t) {}
void OnOrder(void*, org_kde_plasma_window_management*, wl_array*) {}
void OnUuids(void*, org_kde_plasma_window_management*, const char*) {}
void OnUuid(void*, org_kde_plasma_window_management*, uint32_t, const char*) {}
const org_kde_plasma_window_management_listener managerListener = {OnState, OnWindow, OnOrder,
                                                                   OnUuids, OnUuid};

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!std::strcmp(interface, org_kde_plasma_window_management_interface.name))
        manager = static_cast<org_kde_plasma_window_management*>(
            wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, 10));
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
        org_kde_plasma_window_management_add_listener(manager, &managerListener, nullptr);
        wl_display_roundtrip(display);
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
    return found ? 0 : 2;
}
