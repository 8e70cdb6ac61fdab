// The private X desktop behind x_session.h.
#include "tests/support/x_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

// Whether a property of window holds the value (any value, when value is 0).
bool PropertyHolds(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, uint32_t value) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    bool holds = false;
    if (reply && reply->format == 32) {
        const uint32_t* values = static_cast<uint32_t*>(xcb_get_property_value(reply));
        int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !holds; ++i)
            holds = value == 0 || values[i] == value;
    }
    std::free(reply);
    return holds;
}

// A window manager is ready once it manages a window mapped now. One mapped while it is still
// starting may be left alone for good, so the probe window is mapped again until the manager
// gives it WM_STATE; then it is destroyed and waited out of the manager's client list.
bool ManagesNewWindows() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_atom_t state = Intern(c, "WM_STATE");
    xcb_atom_t clientList = Intern(c, "_NET_CLIENT_LIST");
    xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    bool managed = false;
    for (int attempt = 0; attempt < 50 && !managed; ++attempt) {
        xcb_map_window(c, probe);
        Sync(c);
        managed = WaitUntil([&] { return PropertyHolds(c, probe, state, 0); }, 200);
        if (!managed) {
            xcb_unmap_window(c, probe);
            Sync(c);
        }
    }
    xcb_destroy_window(c, probe);
    Sync(c);
    WaitUntil([&] { return !PropertyHolds(c, screen->root, clientList, probe); });
    xcb_disconnect(c);
    return managed;
}

} // namespace

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

void Sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::string StartXSession(XSession* session) {
    char dirTemplate[] = "/tmp/appquit-test-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return "cannot make a scratch folder";
    session->dir = dirTemplate;

    // Xvfb picks a free display and writes its number to the pipe: never a fixed number, since
    // other X servers may run on the same machine.
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    session->server = SpawnLogged({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                   "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                  session->dir + "/xvfb.log");
    close(fds[1]);
    if (!session->server) {
        close(fds[0]);
        return "cannot start Xvfb (is the xvfb package installed?)";
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return "Xvfb did not report its display";
    session->display = ":" + number;
    setenv("DISPLAY", session->display.c_str(), 1);
    return session->windowManagerName.empty() ? "" : StartWindowManager(session);
}

std::string StartWindowManager(XSession* session) {
    const std::string& name = session->windowManagerName;
    std::string log = session->dir + "/" + name + ".log";
    if (name == "openbox")
        session->windowManager = SpawnLogged({"openbox", "--sm-disable"}, log);
    else if (name == "twm")
        session->windowManager = SpawnLogged({"twm", "-f", TWMRC_FILE}, log);
    else if (name == "mwm")
        session->windowManager = SpawnLogged({"mwm"}, log);
    else
        return "unknown window manager " + name;
    if (!session->windowManager)
        return "cannot start " + name + " (is its package installed?)";
    return ManagesNewWindows() ? "" : name + " did not come up";
}

void StopWindowManager(XSession* session) {
    if (!session->windowManager)
        return;
    Kill(session->windowManager);
    session->windowManager = 0;
}

void StopXSession(XSession* session) {
    StopWindowManager(session);
    Kill(session->server);
    session->server = 0;
    if (!session->dir.empty())
        RunProcess({"rm", "-rf", session->dir});
}
