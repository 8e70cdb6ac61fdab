// The drivers, the session and the fixture behind desktop_session.h.
#include "tests/support/desktop_session.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "tests/support/task_list.h"
#include "tests/support/test_windows.h"

namespace {

const SessionDriver kDrivers[] = {
    {"x11-openbox", "openbox", nullptr, kOldestFirst, true, false, "x11",
     "Desktop.*:X11*:DosSleep.*", nullptr},
    {"x11-twm", "twm", nullptr, kAsStacked, true, false, "x11", "Desktop.*:X11*:DosSleep.*",
     nullptr},
    {"x11-mwm", "mwm", nullptr, kAsStacked, true, false, "x11", "Desktop.*:X11*:DosSleep.*",
     nullptr},
    {"x11-none", "", nullptr, kOldestFirst, true, false, "x11", "Desktop.*:X11*:DosSleep.*",
     nullptr},
    {"sway", nullptr, StartSway, kProbed, false, false, "wayland",
     "Desktop.*:Wayland*:Taskbar.*:RunHost.*", nullptr},
    // The wlroots list names no process: the cases of the desktops that name one do not apply.
    {"labwc", nullptr, StartLabwc, kProbed, false, false, "wayland", "Desktop.*:Wayland*",
     "/usr/bin/labwc"},
    {"wayfire", nullptr, StartWayfire, kProbed, false, false, "wayland", "Desktop.*:Wayland*",
     "/usr/bin/wayfire"},
    {"cage", nullptr, StartCage, kProbed, false, false, "wayland", "Desktop.*:Wayland*",
     "/usr/bin/cage"},
    {"phoc", nullptr, StartPhoc, kProbed, false, false, "wayland", "Desktop.*:Wayland*:RunHost.*",
     "/usr/bin/phoc"},
    // Mir's list leaves out X windows of the dialog type, as its own switcher does.
    {"mir", nullptr, StartMir, kProbed, false, false, "wayland",
     "Desktop.*:Wayland*:-Wayland.XwaylandWindowsAsATaskbarShowsThem", "/usr/bin/miral-shell"},
    {"kwin", nullptr, StartKWin, kOldestFirst, false, true, "kde",
     "Desktop.*:Wayland*:Plasma.*:Taskbar.*:RunHost.*", nullptr},
    {"gnome", nullptr, StartGnomeShell, kOldestFirst, false, false, "gnome",
     "Desktop.*:Wayland*:Gnome.*:Taskbar.*:RunHost.*", nullptr},
};

// The order in which a new run sees two windows opened in turn.
WindowOrder ProbeOrder() {
    pid_t probe = Spawn({SAMPLE_WAYLAND_BINARY, "--title", "Order probe", "--count", "2"});
    bool listed = WaitUntil([] { return Appquit({"order probe 2"}).status == 0; }, 30000);
    std::vector<std::string> lines = Lines(Appquit({"order probe", "S"}).output);
    Kill(probe);
    WaitUntil([] { return Appquit({"order probe"}).status == 2; }, 30000);
    return listed && !lines.empty() && lines.front().find("Order probe 2") != std::string::npos
               ? kNewestFirst
               : kOldestFirst;
}

class SessionEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        unsetenv("APPQUIT_DESKTOP");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XAUTHORITY");
        // Beside a compositor, an X server without a window manager: its windows are listed as
        // they are mapped.
        xSession.windowManagerName = OnX11() ? driver->windowManager : "";
        ASSERT_EQ(StartXSession(&xSession), "");
        if (!OnX11()) {
            ASSERT_EQ(driver->startCompositor(&compositor, true), "");
            setenv("WAYLAND_DISPLAY", compositor.socket.c_str(), 1);
            for (const std::string& assignment : compositor.environment) {
                size_t equals = assignment.find('=');
                setenv(assignment.substr(0, equals).c_str(), assignment.c_str() + equals + 1, 1);
            }
        }
        ASSERT_NE(WinInitialize(0), 0u);
        windowOrder = driver->order == kProbed ? ProbeOrder() : driver->order;
    }
    void TearDown() override {
        WinTerminate(1);
        if (!OnX11())
            StopWaylandSession(&compositor);
        StopXSession(&xSession);
    }
};

} // namespace

const SessionDriver* driver = &kDrivers[0];
WindowOrder windowOrder;
XSession xSession;
WaylandSession compositor;

bool OnX11() {
    return driver->windowManager != nullptr;
}

bool ListedBy(const char* lister) {
    return !std::strcmp(driver->lister, lister);
}

std::string Desktop::NextLog() {
    static int opened;
    return (OnX11() ? xSession.dir : compositor.dir) + "/client" + std::to_string(++opened) +
           ".log";
}

Client Desktop::Start(std::vector<std::string> argv, const std::string& title,
                      const std::vector<std::string>& flags, const std::string& listedAs,
                      bool ofXwayland) {
    std::string log = NextLog();
    argv.insert(argv.end(), {"--title", title, "--log", log});
    argv.insert(argv.end(), flags.begin(), flags.end());
    Client client{Spawn(argv), log};
    clients.push_back(client.pid);
    const std::string shownAs = listedAs.empty() ? title : listedAs;
    for (int round = 0; ofXwayland && round < 5; ++round) {
        if (WaitUntil([&] { return ListedWindow(shownAs) != 0; }, 5000))
            break;
        kill(client.pid, SIGUSR1);
    }
    WaitListed(shownAs);
    return client;
}

Client Desktop::Open(const std::string& title, const std::vector<std::string>& flags,
                     const std::string& listedAs) {
    return Start({OnX11() ? SAMPLE_WINDOW_BINARY : SAMPLE_WAYLAND_BINARY}, title, flags, listedAs);
}

Client Desktop::OpenApp(const std::string& title, const std::vector<std::string>& flags,
                        const std::string& listedAs) {
    std::vector<std::string> all = flags;
    if (OnX11())
        all.insert(all.end(), {"--delete", "--save"});
    return Open(title, all, listedAs);
}

void Desktop::ExpectOnlyTaskbarWindows(const char* display, const std::vector<WindowCase>& cases) {
    std::vector<std::string> expected = {"Last doc"};
    for (const WindowCase& c : cases)
        if (c.listed)
            expected.push_back(c.title);
    // The windows belong to a process of their own, as a client's do: GNOME knows the process of
    // each X window, and this one is an ancestor of every run, whose windows a run never lists.
    pid_t owner = fork();
    if (owner == 0) {
        if (display && compositor.compositorUser &&
            (setgroups(0, nullptr) != 0 || setgid(compositor.compositorUser) != 0 ||
             setuid(compositor.compositorUser) != 0))
            _exit(1);
        TestWindows windows(display);
        std::vector<xcb_window_t> shown;
        for (const WindowCase& c : cases) {
            xcb_window_t window = windows.Map(c.title, c.property, c.values, c.closeable);
            if (c.listed)
                shown.push_back(window);
        }
        // A window manager takes maps in order: once the last is listed, it has dealt with the
        // rest.
        shown.push_back(windows.Map("Last doc"));
        signal(SIGUSR1, [](int) {});
        for (;;) {
            pause();
            for (xcb_window_t window : shown)
                windows.Remap(window);
        }
    }
    ASSERT_GT(owner, 0);
    clients.push_back(owner);
    // sway 1.12 (wlroots 0.19) now and then never lists an X window, though Xwayland's manager
    // has taken it: the windows are then shown anew, as a user would.
    for (const std::string& title : expected) {
        bool listed = false;
        for (int round = 0; round < 6 && !listed; ++round) {
            listed = WaitUntil([&] { return AppquitWithXwayland({title}).status == 0; }, 5000);
            if (!listed)
                kill(owner, SIGUSR1);
        }
        ASSERT_TRUE(listed) << title << "; the desktop lists "
                            << testing::PrintToString(ListedTitles());
    }
    std::sort(expected.begin(), expected.end());
    // This process lists Xwayland's windows as the compositor does; a run judges them.
    if (OnX11()) {
        std::vector<std::string> titles = ListedTitles();
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, expected);
    }
    std::vector<std::string> asked;
    for (const std::string& title : expected)
        asked.push_back("quit " + title);
    EXPECT_EQ(SentRequests(AppquitWithXwayland({"", "Q", "0"}).output), asked);
}

ProcessResult Desktop::AppquitWithXwayland(const std::vector<std::string>& args) {
    if (OnX11())
        return Appquit(args);
    std::vector<std::string> argv = {"env", "DISPLAY=" + compositor.xDisplay};
    argv.insert(argv.end(), compositor.asCompositorUser.begin(), compositor.asCompositorUser.end());
    argv.push_back(APPQUIT_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

void Desktop::WaitListed(const std::string& title) {
    EXPECT_TRUE(WaitUntil([&] { return ListedWindow(title) != 0; }, 30000))
        << title << " not among " << testing::PrintToString(ListedTitles());
}

void Desktop::TearDown() {
    for (pid_t pid : clients)
        Kill(pid);
    EXPECT_TRUE(WaitUntil([] { return ListedTitles().empty(); }, 60000))
        << "still listed: " << testing::PrintToString(ListedTitles());
    // A window manager may still name windows that are gone; the server hands their ids to the
    // next client, whose windows would then be listed before the manager has taken them.
    if (OnX11()) {
        EXPECT_TRUE(WaitUntil([] { return TestWindows().ManagedCount() == 0; }, 60000))
            << "the window manager still names windows that are gone";
    }
}

std::vector<std::string> AsARunSees(std::vector<std::string> opened) {
    if (windowOrder == kNewestFirst)
        std::reverse(opened.begin(), opened.end());
    return opened;
}

int RunDesktopTests(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--desktop=", 0) != 0)
            continue;
        driver = nullptr;
        for (const SessionDriver& d : kDrivers)
            if (arg == std::string("--desktop=") + d.name)
                driver = &d;
        if (!driver) {
            std::fprintf(stderr, "unknown %s\n", argv[i]);
            return 2;
        }
    }
    if (driver->optional && access(driver->optional, X_OK) != 0) {
        std::printf("%s is not installed here, so the %s desktop is not tested\n", driver->optional,
                    driver->name);
        return kDesktopMissing;
    }
    // Only the suites that apply to the desktop, unless the command line picks tests itself.
    if (testing::GTEST_FLAG(filter) == "*")
        testing::GTEST_FLAG(filter) = driver->suites;
    testing::AddGlobalTestEnvironment(new SessionEnvironment);
    return RUN_ALL_TESTS();
}
