// bare_compositor: a Wayland server that offers no globals at all, standing in for a compositor
// without the toplevel list (GNOME's, say) in the tests of how a run picks its desktop. With
// --list it offers the wlroots toplevel list of the titles given, toplevels that ignore a close
// request and log it ("close TITLE" on standard output), and plays a compositor that restarts on
// the same socket (KWin under kwin_wayland_wrapper): SIGUSR1 drops every client, as a crash does,
// while the socket stays, and lists the same toplevels again, as when their clients come back;
// SIGUSR2 does the same, but the toplevels do not come back.
//
//   bare_compositor SOCKET_NAME [--list TITLE...]   (the socket is made in $XDG_RUNTIME_DIR)
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <wayland-server-core.h>

#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

namespace {

std::vector<const char*> titles;

void Ignore(wl_client*, wl_resource*) {}
void IgnoreObject(wl_client*, wl_resource*, wl_resource*) {}
void IgnoreRectangle(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

void Close(wl_client*, wl_resource* handle) {
    std::printf("close %s\n", static_cast<const char*>(wl_resource_get_user_data(handle)));
    std::fflush(stdout);
}

void Destroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

const struct zwlr_foreign_toplevel_handle_v1_interface handleInterface = {
    Ignore,          // set_maximized
    Ignore,          // unset_maximized
    Ignore,          // set_minimized
    Ignore,          // unset_minimized
    IgnoreObject,    // activate
    Close,           // close
    IgnoreRectangle, // set_rectangle
    Destroy,         // destroy
    IgnoreObject,    // set_fullscreen
    Ignore,          // unset_fullscreen
};

const struct zwlr_foreign_toplevel_manager_v1_interface managerInterface = {Ignore}; // stop

void BindManager(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* manager =
        wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface, version, id);
    wl_resource_set_implementation(manager, &managerInterface, nullptr, nullptr);
    for (const char* title : titles) {
        wl_resource* handle =
            wl_resource_create(client, &zwlr_foreign_toplevel_handle_v1_interface, version, 0);
        wl_resource_set_implementation(handle, &handleInterface, const_cast<char*>(title), nullptr);
        zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, handle);
        zwlr_foreign_toplevel_handle_v1_send_title(handle, title);
        zwlr_foreign_toplevel_handle_v1_send_done(handle);
    }
}

int DropClients(int, void* data) {
    wl_list* clients = wl_display_get_client_list(static_cast<wl_display*>(data));
    while (!wl_list_empty(clients))
        wl_client_destroy(wl_client_from_link(clients->next));
    std::printf("restart\n");
    std::fflush(stdout);
    return 0;
}

int DropClientsAndToplevels(int signal, void* data) {
    titles.clear();
    return DropClients(signal, data);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc > 2 && std::strcmp(argv[2], "--list"))) {
        std::fprintf(stderr, "usage: bare_compositor SOCKET_NAME [--list TITLE...]\n");
        return 2;
    }
    wl_display* display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "bare_compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    if (argc > 2) {
        titles.assign(argv + 3, argv + argc);
        wl_global_create(display, &zwlr_foreign_toplevel_manager_v1_interface, 3, nullptr,
                         BindManager);
        wl_event_loop* loop = wl_display_get_event_loop(display);
        wl_event_loop_add_signal(loop, SIGUSR1, DropClients, display);
        wl_event_loop_add_signal(loop, SIGUSR2, DropClientsAndToplevels, display);
    }
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
