// bare_compositor: a Wayland server that offers no globals at all, standing in for a compositor
// without the toplevel list (GNOME's, say) in the tests of how a run picks its desktop.
//
//   bare_compositor SOCKET_NAME    (the socket is made in $XDG_RUNTIME_DIR)
#include <cstdio>

#include <wayland-server-core.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_compositor SOCKET_NAME\n");
        return 2;
    }
    wl_display* display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "bare_compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
