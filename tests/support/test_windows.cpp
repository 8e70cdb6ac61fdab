// The windows behind test_windows.h.
#include "tests/support/test_windows.h"

#include <cstdlib>

#include "tests/support/x_session.h"

// Keeps one X connection for a test and makes, hides, iconifies and inspects top-level windows
// over it, playing the client's side of the conversation with a window manager. Map records each
// window it makes, and the destructor destroys those before it closes the connection. Requests to
// the manager go as events sent to the root window, while WmState and ManagedCount read back the
// properties it keeps. Each method that changes a window ends with Sync on the shared connection.
TestWindows::TestWindows(const char* display) {
    c = xcb_connect(display, nullptr);
    // The first screen, whatever screen number the display name carries. The pointer leads into
    // the connection's own setup data, so it is valid only until the disconnect.
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

TestWindows::~TestWindows() {
    for (xcb_window_t window : windows)
        xcb_destroy_window(c, window);
    Sync(c);
    xcb_disconnect(c);
}

xcb_window_t TestWindows::Map(const std::string& title, const char* property,
                              const std::vector<const char*>& values, bool closeable) {
    xcb_window_t window = xcb_generate_id(c);
    // A background, so that Xwayland has something to show: wlroots lists a window only then.
    uint32_t background = screen->white_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        title.size(), title.c_str());
    std::vector<xcb_atom_t> atoms;
    for (const char* value : values)
        atoms.push_back(Intern(c, value));
    // A property with no values is still set, to an empty list; without a property the values go
    // unused.
    if (property)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Intern(c, property), XCB_ATOM_ATOM,
                            32, atoms.size(), atoms.data());
    if (!closeable) {
        // flags: functions given; functions: move and resize, no close
        const uint32_t hints[5] = {1, 2 | 4, 0, 0, 0};
        xcb_atom_t motif = Intern(c, "_MOTIF_WM_HINTS");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
    }
    xcb_map_window(c, window);
    // Painted once more after the map: Xwayland then has fresh damage to hand the compositor.
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    Sync(c);
    windows.push_back(window);
    return window;
}

// The window stays recorded and undestroyed, so Remap can map it again.
void TestWindows::Withdraw(xcb_window_t window) {
    xcb_unmap_window(c, window);
    xcb_unmap_notify_event_t event{};
    event.response_type = XCB_UNMAP_NOTIFY;
    event.event = screen->root;
    event.window = window;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    Sync(c);
}

void TestWindows::Remap(xcb_window_t window) {
    // Withdrawn first, so the manager is told of the unmap before the new map request arrives.
    Withdraw(window);
    xcb_map_window(c, window);
    Sync(c);
}

void TestWindows::Iconify(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Intern(c, "WM_CHANGE_STATE");
    event.data.data32[0] = 3; // IconicState
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    Sync(c);
}

int TestWindows::WmState(xcb_window_t window) {
    xcb_atom_t state = Intern(c, "WM_STATE");
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, state, state, 0, 1), nullptr);
    // The length is in bytes: a missing property, or one of another type, gives 0 and so -1. A
    // failed request gives a null reply, also -1.
    int value = reply && xcb_get_property_value_length(reply) >= 4
                    ? static_cast<int>(*static_cast<uint32_t*>(xcb_get_property_value(reply)))
                    : -1;
    std::free(reply);
    return value;
}

int TestWindows::ManagedCount() {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, screen->root, Intern(c, "_NET_CLIENT_LIST"),
                                                XCB_ATOM_WINDOW, 0, 4096),
                               nullptr);
    // Each window id takes 4 bytes, so a 12-byte value means 3 windows; the request reads at most
    // 4096 of them.
    int count = reply ? xcb_get_property_value_length(reply) / 4 : 0;
    std::free(reply);
    return count;
}
