// floor: the least a search of the task list by title can do on X11, for comparison. Reads
// _NET_CLIENT_LIST and, for every window, the properties that decide whether a taskbar lists it
// (_NET_WM_WINDOW_TYPE, _NET_WM_STATE, _NET_WM_PID, WM_TRANSIENT_FOR, WM_CLIENT_MACHINE) with its
// _NET_WM_NAME, all requests sent before the first reply is read; exits 0 when the title of a
// listed window contains the argument, 2 otherwise. With --quit it then asks every such window to
// close, as a quit run's pass must: the WM_PROTOCOLS of each asked at once, a WM_DELETE_WINDOW
// message sent to each that lists it, and one round trip to confirm them all. Written without the
// C++ library, like appquit, so that both start alike.
#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include <xcb/xcb.h>

namespace {

const char* const kAtoms[] = {"_NET_CLIENT_LIST",
                              "_NET_WM_NAME",
                              "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_STATE",
                              "_NET_WM_PID",
                              "_NET_WM_WINDOW_TYPE_DOCK",
                              "_NET_WM_WINDOW_TYPE_DESKTOP",
                              "_NET_WM_STATE_SKIP_TASKBAR",
                              "WM_PROTOCOLS",
                              "WM_DELETE_WINDOW"};
enum { kList, kName, kType, kState, kPid, kDock, kDesktop, kSkip, kProtocols, kDelete, kAtomCount };

bool Holds(xcb_get_property_reply_t* reply, xcb_atom_t atom) {
    if (!reply || reply->format != 32)
        return false;
    const uint32_t* values = static_cast<uint32_t*>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
        if (values[i] == atom)
            return true;
    return false;
}

constexpr int kPerWindow = 6;

} // namespace

int main(int argc, char** argv) {
    bool quit = argc == 3 && !std::strcmp(argv[1], "--quit");
    if (quit)
        ++argv;
    else if (argc != 2)
        return 1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_cookie_t atomCookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i)
        atomCookies[i] = xcb_intern_atom(c, 0, std::strlen(kAtoms[i]), kAtoms[i]);
    xcb_atom_t atoms[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, atomCookies[i], nullptr);
        if (!reply)
            return 2;
        atoms[i] = reply->atom;
        std::free(reply);
    }
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atoms[kList], XCB_ATOM_WINDOW, 0, 4096), nullptr);
    size_t needleLength = std::strlen(argv[1]);
    uint32_t self = static_cast<uint32_t>(getpid());
    int found = 0;
    xcb_window_t* matched = nullptr;
    if (list) {
        int n = xcb_get_property_value_length(list) / 4;
        xcb_window_t* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
        auto* cookies = static_cast<xcb_get_property_cookie_t*>(
            std::malloc(sizeof(xcb_get_property_cookie_t) * kPerWindow * (n + 1)));
        matched = static_cast<xcb_window_t*>(std::malloc(sizeof(xcb_window_t) * (n + 1)));
        for (int i = 0; i < n; ++i) {
            xcb_get_property_cookie_t* at = cookies + kPerWindow * i;
            at[0] =
                xcb_get_property(c, 0, windows[i], atoms[kName], XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
            at[1] = xcb_get_property(c, 0, windows[i], atoms[kType], XCB_ATOM_ATOM, 0, 32);
            at[2] = xcb_get_property(c, 0, windows[i], atoms[kState], XCB_ATOM_ATOM, 0, 32);
            at[3] = xcb_get_property(c, 0, windows[i], atoms[kPid], XCB_ATOM_CARDINAL, 0, 1);
            // A dialog is its parent's task, and a pid names a process here only when the
            // window's machine is this one: read, as the task list needs them.
            at[4] = xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                                     0, 1);
            at[5] = xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING,
                                     0, 16);
        }
        xcb_flush(c);
        for (int i = 0; i < n; ++i) {
            xcb_get_property_reply_t* replies[kPerWindow];
            for (int k = 0; k < kPerWindow; ++k)
                replies[k] = xcb_get_property_reply(c, cookies[kPerWindow * i + k], nullptr);
            bool listed = !Holds(replies[1], atoms[kDock]) && !Holds(replies[1], atoms[kDesktop]) &&
                          !Holds(replies[2], atoms[kSkip]) && !Holds(replies[3], self);
            if (listed && replies[0] &&
                memmem(xcb_get_property_value(replies[0]),
                       xcb_get_property_value_length(replies[0]), argv[1], needleLength))
                matched[found++] = windows[i];
            for (xcb_get_property_reply_t* reply : replies)
                std::free(reply);
        }
        for (int i = 0; quit && i < found; ++i)
            cookies[i] =
                xcb_get_property(c, 0, matched[i], atoms[kProtocols], XCB_ATOM_ATOM, 0, 32);
        for (int i = 0; quit && i < found; ++i) {
            xcb_get_property_reply_t* protocols = xcb_get_property_reply(c, cookies[i], nullptr);
            if (Holds(protocols, atoms[kDelete])) {
                xcb_client_message_event_t event = {};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = matched[i];
                event.type = atoms[kProtocols];
                event.data.data32[0] = atoms[kDelete];
                xcb_send_event(c, 0, matched[i], XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&event));
            }
            std::free(protocols);
        }
        if (quit && found)
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::free(cookies);
    }
    std::free(matched);
    std::free(list);
    xcb_disconnect(c);
    return found ? 0 : 2;
}
