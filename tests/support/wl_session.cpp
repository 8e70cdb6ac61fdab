// The private compositors behind wl_session.h.
#include "tests/support/wl_session.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <wayland-client.h>

#include "tests/support/process.h"

namespace {

// sway refuses to run as root; nobody owns nothing else on the machine.
constexpr uid_t kCompositorUser = 65534;
constexpr gid_t kCompositorGroup = 65534;

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (!std::strcmp(interface, "zwlr_foreign_toplevel_manager_v1"))
        *static_cast<bool*>(data) = true;
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

// The socket the compositor made in its runtime folder, or empty.
std::string FindSocket(const std::string& dir) {
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                found = dir + "/" + name;
        }
        closedir(d);
    }
    return found;
}

std::string MakeRuntimeDir(WaylandSession* session, const char* name) {
    std::string templ = std::string("/tmp/appquit-") + name + "-XXXXXX";
    std::vector<char> path(templ.begin(), templ.end());
    path.push_back('\0');
    if (!mkdtemp(path.data()))
        return "cannot make a runtime folder";
    session->dir = path.data();
    return "";
}

std::string WaitForSocket(WaylandSession* session, CompositorState wanted, const char* name) {
    bool up = WaitUntil(
        [&] {
            session->socket = FindSocket(session->dir);
            return !session->socket.empty() && ProbeCompositor(session->socket) == wanted;
        },
        30000);
    if (up)
        return "";
    return std::string(name) + " did not come up: " + ReadFile(session->dir + "/compositor.log");
}

} // namespace

CompositorState ProbeCompositor(const std::string& socket) {
    wl_display* display = wl_display_connect(socket.c_str());
    if (!display)
        return kUnreachable;
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &offered);
    bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return !answered ? kUnreachable : offered ? kWithToplevelList : kWithoutToplevelList;
}

std::string StartSway(WaylandSession* session, bool xwayland) {
    std::string error = MakeRuntimeDir(session, "sway");
    if (!error.empty())
        return error;
    if (chown(session->dir.c_str(), kCompositorUser, kCompositorGroup) != 0)
        return "cannot hand the runtime folder to the compositor's user";
    std::ofstream config(session->dir + "/config");
    config << (xwayland ? "xwayland enable\n" : "xwayland disable\n");
    if (xwayland) // sway hands its Xwayland display to what it starts
        config << "exec echo \"$DISPLAY\" > " << session->dir << "/xdisplay\n";
    config.close();
    session->compositor = SpawnLogged(
        {"env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + session->dir,
         "XDG_RUNTIME_DIR=" + session->dir, "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
         "WLR_RENDERER=pixman", "setpriv", "--reuid=" + std::to_string(kCompositorUser),
         "--regid=" + std::to_string(kCompositorGroup), "--clear-groups", "sway", "-c",
         session->dir + "/config"},
        session->dir + "/compositor.log");
    if (!session->compositor)
        return "cannot start sway (is the sway package installed?)";
    error = WaitForSocket(session, kWithToplevelList, "sway");
    if (!error.empty() || !xwayland)
        return error;
    if (!WaitUntil([&] { return ReadFile(session->dir + "/xdisplay").size() > 1; }))
        return "sway did not say its Xwayland display";
    session->xDisplay = Lines(ReadFile(session->dir + "/xdisplay")).front();
    return "";
}

std::string StartBareCompositor(WaylandSession* session) {
    std::string error = MakeRuntimeDir(session, "bare");
    if (!error.empty())
        return error;
    session->compositor = SpawnLogged(
        {"env", "XDG_RUNTIME_DIR=" + session->dir, BARE_COMPOSITOR_BINARY, "wayland-bare"},
        session->dir + "/compositor.log");
    if (!session->compositor)
        return "cannot start bare_compositor";
    return WaitForSocket(session, kWithoutToplevelList, "bare_compositor");
}

void StopWaylandSession(WaylandSession* session) {
    Kill(session->compositor);
    session->compositor = 0;
    if (!session->dir.empty())
        RunProcess({"rm", "-rf", session->dir});
    session->dir.clear();
}
