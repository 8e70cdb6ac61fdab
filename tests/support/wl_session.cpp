// The private compositors behind wl_session.h.
#include "tests/support/wl_session.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <systemd/sd-bus.h>
#include <wayland-client.h>

#include "tests/support/process.h"

namespace {

// sway refuses to run as root; nobody owns nothing else on the machine.
constexpr uid_t kCompositorUser = 65534;
constexpr gid_t kCompositorGroup = 65534;

// The globals looked for: a null-ended list of interfaces, and whether any was offered.
struct Wanted {
    const char* const* interfaces;
    bool offered;
};
void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    auto* wanted = static_cast<Wanted*>(data);
    for (const char* const* name = wanted->interfaces; *name; ++name)
        wanted->offered = wanted->offered || !std::strcmp(interface, *name);
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

// Whether the compositor answers a round trip (-1 when not), and offers one of the interfaces.
int Offers(const std::string& socket, const char* const* interfaces) {
    wl_display* display = wl_display_connect(socket.c_str());
    if (!display)
        return -1;
    Wanted wanted = {interfaces, false};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &wanted);
    bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered ? wanted.offered : -1;
}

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

// Hands the session's folder to the unprivileged user that runs compositors refusing root, and
// says how to run a process as that user.
std::string RunAsCompositorUser(WaylandSession* session) {
    if (chown(session->dir.c_str(), kCompositorUser, kCompositorGroup) != 0)
        return "cannot hand the runtime folder to the compositor's user";
    session->compositorUser = kCompositorUser;
    session->asCompositorUser = {"setpriv", "--reuid=" + std::to_string(kCompositorUser),
                                 "--regid=" + std::to_string(kCompositorGroup), "--clear-groups"};
    return "";
}

// Waits for the compositor's socket in socketDir, and for it to be as wanted.
std::string WaitForSocket(WaylandSession* session, const std::string& socketDir,
                          CompositorState wanted, const char* name) {
    bool up = WaitUntil(
        [&] {
            session->socket = FindSocket(socketDir);
            return !session->socket.empty() && ProbeCompositor(session->socket) == wanted;
        },
        30000);
    if (up)
        return "";
    return std::string(name) + " did not come up: " + ReadFile(session->dir + "/compositor.log");
}

// The X display that a compositor listens on for its Xwayland: KWin makes the sockets itself and
// hands them to Xwayland, which KWin 6 starts only when the first X client connects.
std::string XwaylandDisplayOf(pid_t compositor) {
    std::vector<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(compositor) + "/fd";
    if (DIR* d = opendir(fds.c_str())) {
        while (dirent* entry = readdir(d)) {
            char target[64];
            ssize_t length =
                readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (length > 9 && std::strncmp(target, "socket:[", 8) == 0)
                inodes.emplace_back(target + 8, static_cast<size_t>(length) - 9);
        }
        closedir(d);
    }
    // "Num RefCount Protocol Flags Type St Inode Path": the socket's path, not an abstract one.
    const std::string mark = " /tmp/.X11-unix/X";
    for (const std::string& line : Lines(ReadFile("/proc/net/unix"))) {
        size_t at = line.find(mark);
        if (at == std::string::npos)
            continue;
        size_t inode = line.rfind(' ', at - 1) + 1;
        if (std::find(inodes.begin(), inodes.end(), line.substr(inode, at - inode)) != inodes.end())
            return ":" + line.substr(at + mark.size());
    }
    return "";
}

// Every valgrind tool binary this machine has: under valgrind, a program's executable is the tool.
std::vector<std::string> ValgrindTools() {
    std::vector<std::string> tools;
    for (const char* dir : {"/usr/libexec/valgrind", "/usr/lib/x86_64-linux-gnu/valgrind"})
        if (DIR* d = opendir(dir)) {
            while (dirent* entry = readdir(d))
                if (std::strncmp(entry->d_name, "memcheck-", 9) == 0)
                    tools.push_back(std::string(dir) + "/" + entry->d_name);
            closedir(d);
        }
    return tools;
}

// A desktop entry like the one appquit installs, naming the program at path.
std::string DesktopEntryFor(const std::string& path) {
    std::string entry = ReadFile(DESKTOP_ENTRY_TEMPLATE);
    const std::string mark = "@APPQUIT_PATH@";
    size_t at = entry.find(mark);
    return at == std::string::npos ? "" : entry.replace(at, mark.size(), path);
}

} // namespace

CompositorState ProbeCompositor(const std::string& socket) {
    static const char* const kLists[] = {"zwlr_foreign_toplevel_manager_v1",
                                         "org_kde_plasma_window_management", nullptr};
    int offered = Offers(socket, kLists);
    return offered < 0 ? kUnreachable : offered ? kWithToplevelList : kWithoutToplevelList;
}

bool CompositorOffers(const std::string& socket, const char* interface) {
    const char* const interfaces[] = {interface, nullptr};
    return Offers(socket, interfaces) > 0;
}

std::string StartSway(WaylandSession* session, bool xwayland) {
    std::string error = MakeRuntimeDir(session, "sway");
    if (!error.empty())
        return error;
    error = RunAsCompositorUser(session);
    if (!error.empty())
        return error;
    std::ofstream config(session->dir + "/config");
    // Xwayland from the start: started lazily by its first X client, as "enable" does, sway 1.12
    // now and then never listed that client's window.
    config << (xwayland ? "xwayland force\n" : "xwayland disable\n");
    if (xwayland) // sway hands its Xwayland display to what it starts
        config << "exec echo \"$DISPLAY\" > " << session->dir << "/xdisplay\n";
    config.close();
    std::vector<std::string> argv = {"env",
                                     "-i",
                                     "PATH=/usr/local/bin:/usr/bin:/bin",
                                     "HOME=" + session->dir,
                                     "XDG_RUNTIME_DIR=" + session->dir,
                                     "WLR_BACKENDS=headless",
                                     "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman"};
    argv.insert(argv.end(), session->asCompositorUser.begin(), session->asCompositorUser.end());
    argv.insert(argv.end(), {"sway", "-c", session->dir + "/config"});
    session->compositor = SpawnLogged(argv, session->dir + "/compositor.log");
    if (!session->compositor)
        return "cannot start sway (is the sway package installed?)";
    error = WaitForSocket(session, session->dir, kWithToplevelList, "sway");
    if (!error.empty() || !xwayland)
        return error;
    if (!WaitUntil([&] { return ReadFile(session->dir + "/xdisplay").size() > 1; }))
        return "sway did not say its Xwayland display";
    session->xDisplay = Lines(ReadFile(session->dir + "/xdisplay")).front();
    return "";
}

namespace {

// A wlroots compositor (or Mir) started headless as root, with its files in a private folder: what
// its command line needs there, and the files it reads. Each opens its X display itself and starts
// Xwayland for the first X client there, so the display is found among its own sockets.
struct Headless {
    const char* name;
    std::vector<std::string> (*command)(const std::string& dir);
    const char* configName; // written into dir, or null
    const char* config;
    bool unprivileged = false; // refuses to run as root: run as nobody, as sway is
    bool splash = false;       // lists a window of its own while it starts (Mir's spinner)
};

std::string StartHeadless(WaylandSession* session, const Headless& how) {
    std::string error = MakeRuntimeDir(session, how.name);
    if (!error.empty())
        return error;
    const std::string& dir = session->dir;
    if (how.configName)
        std::ofstream(dir + "/" + how.configName) << how.config;
    // This machine's own settings stay out: every folder a compositor reads is the private one.
    std::vector<std::string> argv = {"env",
                                     "-i",
                                     "PATH=/usr/local/bin:/usr/bin:/bin",
                                     "HOME=" + dir,
                                     "XDG_RUNTIME_DIR=" + dir,
                                     "XDG_CONFIG_HOME=" + dir,
                                     "XDG_CONFIG_DIRS=" + dir,
                                     "GSETTINGS_BACKEND=memory",
                                     "WLR_BACKENDS=headless",
                                     "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman"};
    if (how.unprivileged && !(error = RunAsCompositorUser(session)).empty())
        return error;
    argv.insert(argv.end(), session->asCompositorUser.begin(), session->asCompositorUser.end());
    for (const std::string& arg : how.command(dir))
        argv.push_back(arg);
    session->compositor = SpawnLogged(argv, dir + "/compositor.log");
    if (!session->compositor)
        return std::string("cannot start ") + how.name;
    error = WaitForSocket(session, dir, kWithToplevelList, how.name);
    if (!error.empty())
        return error;
    // The tests start from an empty list: a splash is waited out once it has shown.
    std::vector<std::string> list = {"env",
                                     "-u",
                                     "DISPLAY",
                                     "APPQUIT_DESKTOP=wayland",
                                     "WAYLAND_DISPLAY=" + session->socket,
                                     APPQUIT_BINARY,
                                     ""};
    if (how.splash && !WaitUntil([&] { return RunProcess(list).status == 0; }, 30000))
        return std::string(how.name) + " showed no splash";
    if (!WaitUntil([&] { return RunProcess(list).status == 2; }, 30000))
        return std::string(how.name) + " keeps a window of its own listed";
    if (!WaitUntil(
            [&] { return !(session->xDisplay = XwaylandDisplayOf(session->compositor)).empty(); }))
        return std::string(how.name) + " opened no X display";
    return "";
}

} // namespace

std::string StartLabwc(WaylandSession* session, bool) {
    // An empty configuration folder: labwc's defaults.
    return StartHeadless(session, {"labwc",
                                   [](const std::string& dir) {
                                       return std::vector<std::string>{"labwc", "-C", dir};
                                   },
                                   nullptr, nullptr});
}

// wayfire lists toplevels through a plugin of its own, which its configuration names, and
// refuses to run as root.
std::string StartWayfire(WaylandSession* session, bool) {
    return StartHeadless(
        session, {"wayfire",
                  [](const std::string& dir) {
                      return std::vector<std::string>{"wayfire", "-c", dir + "/wayfire.ini"};
                  },
                  "wayfire.ini", "[core]\nplugins = foreign-toplevel\nxwayland = true\n", true});
}

// cage shows one application and ends with it: here one with no window, which ends with cage.
std::string StartCage(WaylandSession* session, bool) {
    session->endSignal = SIGKILL;
    return StartHeadless(session,
                         {"cage",
                          [](const std::string&) {
                              return std::vector<std::string>{"cage", "--", "sh", "-c",
                                                              "exec tail --pid=$PPID -f /dev/null"};
                          },
                          nullptr, nullptr});
}

std::string StartPhoc(WaylandSession* session, bool) {
    return StartHeadless(session,
                         {"phoc",
                          [](const std::string& dir) {
                              return std::vector<std::string>{"phoc", "-C", dir + "/phoc.ini"};
                          },
                          "phoc.ini", "[core]\nxwayland=true\n"});
}

// Mir offers the wlroots list only when told to; its virtual display and stub input need no
// GPU and no devices. miral-shell shows a spinner for its first seconds, a toplevel of its own.
std::string StartMir(WaylandSession* session, bool) {
    return StartHeadless(session,
                         {"mir",
                          [](const std::string&) {
                              return std::vector<std::string>{
                                  "miral-shell",
                                  "--add-wayland-extensions=zwlr_foreign_toplevel_manager_v1",
                                  "--platform-display-libs=mir:virtual",
                                  "--virtual-output=1280x1024",
                                  "--platform-input-lib=mir:stub-input",
                                  "--enable-x11=1"};
                          },
                          nullptr, nullptr, false, true});
}

namespace {

std::string StartKWinAs(WaylandSession* session, bool xwayland, bool wrapped) {
    std::string error = MakeRuntimeDir(session, "kwin");
    if (!error.empty())
        return error;
    const std::string& dir = session->dir;
    std::vector<std::string> granted = {APPQUIT_BINARY};
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
        granted.push_back(std::string(self, static_cast<size_t>(length)));
    for (const std::string& tool : ValgrindTools())
        granted.push_back(tool);
    if (RunProcess({"mkdir", "-p", dir + "/xdg/applications", dir + "/xdg-config/menus"}).status !=
            0 ||
        mkdir((dir + "/run").c_str(), 0700) != 0 ||
        RunProcess({"cp", APPLICATIONS_MENU, dir + "/xdg-config/menus/"}).status != 0)
        return "cannot make KWin's folders";
    for (size_t i = 0; i < granted.size(); ++i)
        std::ofstream(dir + "/xdg/applications/granted" + std::to_string(i) + ".desktop")
            << DesktopEntryFor(granted[i]);
    // The installed kwin_wayland carries a file capability that a container may refuse to
    // execute; through the dynamic loader it runs without, and then needs its own Qt platform.
    // kwin_wayland_wrapper starts kwin_wayland from PATH: there, a copy, which has no capability.
    if (wrapped && (mkdir((dir + "/bin").c_str(), 0755) != 0 ||
                    RunProcess({"cp", "/usr/bin/kwin_wayland", dir + "/bin/"}).status != 0))
        return "cannot copy kwin_wayland";
    std::vector<std::string> argv = {"env",
                                     "-i",
                                     wrapped ? "PATH=" + dir + "/bin:/usr/local/bin:/usr/bin:/bin"
                                             : "PATH=/usr/local/bin:/usr/bin:/bin",
                                     "HOME=" + dir,
                                     "XDG_RUNTIME_DIR=" + dir + "/run",
                                     "XDG_CONFIG_HOME=" + dir + "/config",
                                     "XDG_DATA_HOME=" + dir + "/data",
                                     "XDG_CACHE_HOME=" + dir + "/cache",
                                     "XDG_DATA_DIRS=" + dir + "/xdg:/usr/local/share:/usr/share",
                                     "XDG_CONFIG_DIRS=" + dir + "/xdg-config:/etc/xdg",
                                     "LANG=C.UTF-8",
                                     "KWIN_FORCE_OWN_QPA=1",
                                     "/lib64/ld-linux-x86-64.so.2",
                                     "/usr/bin/kwin_wayland",
                                     "--virtual",
                                     "--width",
                                     "1024",
                                     "--height",
                                     "768",
                                     "--no-lockscreen",
                                     "--no-global-shortcuts",
                                     "--socket",
                                     "wayland-kwin"};
    if (xwayland)
        argv.push_back("--xwayland");
    if (wrapped) {
        // The wrapper makes the socket (wayland-0 in the private runtime folder) and hands it
        // to each KWin it starts; as a process group leader, it is stopped with its KWin.
        auto loader = std::find(argv.begin(), argv.end(), "/lib64/ld-linux-x86-64.so.2");
        size_t at = static_cast<size_t>(loader - argv.begin());
        argv.erase(argv.end() - 2, argv.end()); // --socket: the wrapper names its own
        argv.erase(argv.begin() + at, argv.begin() + at + 2);
        argv.insert(argv.begin() + at, {"setsid", "kwin_wayland_wrapper"});
    }
    session->compositor = SpawnLogged(argv, dir + "/compositor.log");
    if (!session->compositor)
        return "cannot start kwin_wayland";
    error = WaitForSocket(session, dir + "/run", kWithToplevelList, "KWin");
    if (!error.empty() || !xwayland)
        return error;
    if (!WaitUntil(
            [&] { return !(session->xDisplay = XwaylandDisplayOf(session->compositor)).empty(); }))
        return "KWin started no Xwayland";
    return "";
}

} // namespace

std::string StartKWin(WaylandSession* session, bool xwayland) {
    return StartKWinAs(session, xwayland, false);
}

std::string StartKWinUnderItsWrapper(WaylandSession* session) {
    return StartKWinAs(session, false, true);
}

namespace {

const char* const kExtensions[] = {"appquit-legacy@appquit.github.io", "appquit@appquit.github.io"};
const char* const kExtensionName = "io.github.appquit.WindowList";

} // namespace

// GNOME Shell, as root, on a session bus and a system bus of its own: its login manager wants a
// system bus, and a private one is enough. Extensions are read from the private HOME, and
// enabled in a settings keyfile, before the shell starts: it sees no extension added later.
std::string StartGnomeShell(WaylandSession* session, bool xwayland) {
    std::string error = MakeRuntimeDir(session, "gnome");
    if (!error.empty())
        return error;
    const std::string& dir = session->dir;
    const std::string extensions = dir + "/home/.local/share/gnome-shell/extensions";
    if (mkdir((dir + "/run").c_str(), 0700) != 0 ||
        RunProcess({"mkdir", "-p", extensions, dir + "/config/glib-2.0/settings"}).status != 0 ||
        RunProcess({"cp", "-r", EXTENSIONS_DIR "/.", extensions}).status != 0)
        return "cannot make GNOME Shell's folders";
    // Both entry points: the shell loads the one whose versions name it.
    std::ofstream(dir + "/config/glib-2.0/settings/keyfile")
        << "[org/gnome/shell]\n"
        << "enabled-extensions=['" << kExtensions[0] << "', '" << kExtensions[1] << "']\n"
        << "disable-user-extensions=false\n";
    const std::string bus = StartBus(session, "bus"), systemBus = StartBus(session, "system");
    if (bus.empty() || systemBus.empty())
        return "the private buses did not come up: " + ReadFile(dir + "/bus.log");
    session->environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus};
    // setsid: the shell leads a process group of its own, with its Xwayland, to be stopped with.
    std::vector<std::string> argv = {"env",
                                     "-i",
                                     "PATH=/usr/local/bin:/usr/bin:/bin",
                                     "HOME=" + dir + "/home",
                                     "XDG_RUNTIME_DIR=" + dir + "/run",
                                     "XDG_CONFIG_HOME=" + dir + "/config",
                                     "GSETTINGS_BACKEND=keyfile",
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                     "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus,
                                     "XDG_CURRENT_DESKTOP=GNOME",
                                     "setsid",
                                     "gnome-shell",
                                     "--wayland",
                                     "--headless",
                                     "--virtual-monitor",
                                     "1024x768"};
    if (!xwayland)
        argv.push_back("--no-x11");
    session->compositor = SpawnLogged(argv, dir + "/compositor.log");
    if (!session->compositor)
        return "cannot start gnome-shell";
    error = WaitForSocket(session, dir + "/run", kWithoutToplevelList, "GNOME Shell");
    if (!error.empty())
        return error;
    if (!WaitUntil([&] { return BusHasName(bus, kExtensionName); }, 30000))
        return "the extension did not answer: " + ReadFile(dir + "/compositor.log");
    if (!xwayland)
        return "";
    // "Using public X11 display :N, (using :M for managed services)"
    const std::string mark = "Using public X11 display ";
    std::string log;
    if (!WaitUntil(
            [&] { return (log = ReadFile(dir + "/compositor.log")).find(mark) != log.npos; }))
        return "GNOME Shell named no X11 display";
    size_t at = log.find(mark) + mark.size();
    session->xDisplay = log.substr(at, log.find_first_of(",\n", at) - at);
    if (DIR* d = opendir((dir + "/run").c_str())) {
        while (dirent* entry = readdir(d))
            if (std::strncmp(entry->d_name, ".mutter-Xwaylandauth.", 21) == 0)
                session->environment.push_back("XAUTHORITY=" + dir + "/run/" + entry->d_name);
        closedir(d);
    }
    return "";
}

std::string SwitchGnomeExtension(WaylandSession* session, bool enabled) {
    const std::string& dir = session->dir;
    const std::string bus = session->environment.front();
    for (const char* uuid : kExtensions)
        if (RunProcess({"env", bus, "HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/config",
                        "GSETTINGS_BACKEND=keyfile", "gnome-extensions",
                        enabled ? "enable" : "disable", uuid})
                .status != 0)
            return std::string("gnome-extensions failed on ") + uuid;
    if (!WaitUntil([&] { return BusHasName(bus, kExtensionName) == enabled; }))
        return enabled ? "the extension did not come back" : "the extension kept its name";
    return "";
}

std::string StartBus(WaylandSession* session, const std::string& name) {
    const std::string address = "unix:path=" + session->dir + "/" + name;
    session->services.push_back(
        SpawnLogged({"dbus-daemon", "--session", "--nofork", "--address=" + address},
                    session->dir + "/bus.log"));
    return WaitUntil([&] { return BusHasName(address, "org.freedesktop.DBus"); }) ? address : "";
}

bool BusHasName(const std::string& address, const char* name) {
    size_t equals = address.find('=');
    std::string plain = address.rfind("DBUS_", 0) == 0 ? address.substr(equals + 1) : address;
    sd_bus* bus = nullptr;
    int owned = 0;
    if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, plain.c_str()) >= 0 &&
        sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               name) >= 0 &&
            sd_bus_message_read(reply, "b", &owned) < 0)
            owned = 0;
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

std::string StartBareCompositor(WaylandSession* session, const std::vector<std::string>& titles) {
    std::string error = MakeRuntimeDir(session, "bare");
    if (!error.empty())
        return error;
    std::vector<std::string> argv = {"env", "XDG_RUNTIME_DIR=" + session->dir,
                                     BARE_COMPOSITOR_BINARY, "wayland-bare"};
    if (!titles.empty())
        argv.push_back("--list");
    argv.insert(argv.end(), titles.begin(), titles.end());
    session->compositor = SpawnLogged(argv, session->dir + "/compositor.log");
    if (!session->compositor)
        return "cannot start bare_compositor";
    return WaitForSocket(session, session->dir,
                         titles.empty() ? kWithoutToplevelList : kWithToplevelList,
                         "bare_compositor");
}

void StopWaylandSession(WaylandSession* session) {
    // A compositor that leads its process group (GNOME Shell) takes its children along.
    pid_t group = session->compositor > 0 && getpgid(session->compositor) == session->compositor
                      ? session->compositor
                      : 0;
    if (group)
        kill(-group, SIGTERM);
    Kill(session->compositor);
    if (group)
        kill(-group, SIGKILL);
    session->compositor = 0;
    for (pid_t service : session->services)
        Kill(service);
    session->services.clear();
    session->environment.clear();
    if (!session->dir.empty())
        RunProcess({"rm", "-rf", session->dir});
    session->dir.clear();
}
