// many_windows: opens N top-level windows titled "<prefix> 1" ... "<prefix> N" in one client and
// keeps them until it is killed. With --delete they list WM_DELETE_WINDOW (and ignore it).
//   many_windows N [PREFIX] [--delete]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xcb/xcb.h>

// All requests go out over one connection, which owns every window, so the windows vanish together
// when the process ends.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: many_windows N [PREFIX] [--delete]\n");
        return 2;
    }
    // Text that is not a number gives 0: no window is made, yet the program still waits below.
    int count = std::atoi(argv[1]);
    // "5 --delete" keeps the default prefix, as the flag may stand directly after N.
    const char* prefix = argc > 2 && std::strcmp(argv[2], "--delete") ? argv[2] : "Bench window";
    bool takesDelete = std::strcmp(argv[argc - 1], "--delete") == 0;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "many_windows: cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char* names[] = {"_NET_WM_NAME", "UTF8_STRING", "WM_PROTOCOLS", "WM_DELETE_WINDOW"};
    // All four requests are sent before a reply is read, so the names cost one round trip.
    xcb_intern_atom_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_intern_atom(c, 0, std::strlen(names[i]), names[i]);
    xcb_atom_t atoms[4];
    for (int i = 0; i < 4; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : 0;
        std::free(reply);
    }
    for (int i = 1; i <= count; ++i) {
        std::string title = std::string(prefix) + " " + std::to_string(i);
        xcb_window_t window = xcb_generate_id(c);
        // Forty columns, 20 pixels apart: window 45 lands at x = 5 * 20 = 100, y = 1 * 20 = 20.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, (i % 40) * 20,
                          (i / 40) * 20, 120, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        // Titles are set before mapping, so a window manager finds them when the window first
        // appears.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms[0], atoms[1], 8, title.size(),
                            title.c_str());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            title.size(), title.c_str());
        if (takesDelete)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms[2], XCB_ATOM_ATOM, 32, 1,
                                &atoms[3]);
        xcb_map_window(c, window);
    }
    // Without the flush, buffered requests could stay unsent while the loop blocks.
    xcb_flush(c);
    // Close requests are freed here unread like other events; null, on a broken connection, ends
    // the loop.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c))
        std::free(event);
    xcb_disconnect(c);
    return 0;
}
