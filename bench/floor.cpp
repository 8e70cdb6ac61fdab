// floor: the least a window search by title can do on X11, for comparison. Reads
// _NET_CLIENT_LIST and every window's _NET_WM_NAME, all title requests sent before the first
// reply is read; exits 0 when a title contains the argument, 2 otherwise. Written without the
// C++ library, like appquit, so that both start alike.
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_cookie_t listCookie = xcb_intern_atom(c, 0, 16, "_NET_CLIENT_LIST");
    xcb_intern_atom_cookie_t nameCookie = xcb_intern_atom(c, 0, 12, "_NET_WM_NAME");
    xcb_intern_atom_reply_t* listAtom = xcb_intern_atom_reply(c, listCookie, nullptr);
    xcb_intern_atom_reply_t* nameAtom = xcb_intern_atom_reply(c, nameCookie, nullptr);
    if (!listAtom || !nameAtom)
        return 2;
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, listAtom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    size_t needleLength = std::strlen(argv[1]);
    int found = 0;
    if (list) {
        int n = xcb_get_property_value_length(list) / 4;
        xcb_window_t* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
        auto* cookies = static_cast<xcb_get_property_cookie_t*>(
            std::malloc(sizeof(xcb_get_property_cookie_t) * (n + 1)));
        for (int i = 0; i < n; ++i)
            cookies[i] = xcb_get_property(c, 0, windows[i], nameAtom->atom,
                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        for (int i = 0; i < n; ++i) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookies[i], nullptr);
            if (reply && memmem(xcb_get_property_value(reply), xcb_get_property_value_length(reply),
                                argv[1], needleLength))
                found = 1;
            std::free(reply);
        }
        std::free(cookies);
    }
    std::free(list);
    std::free(listAtom);
    std::free(nameAtom);
    xcb_disconnect(c);
    return found ? 0 : 2;
}
