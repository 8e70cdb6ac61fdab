// What only Wayland compositors have, on the compositor the run's driver starts (sway or KWin,
// see desktop_session.h): an X client of its Xwayland, the choice of desktop with the private
// Xvfb beside it, a second compositor going away, and on KWin, Plasma's grant, taskbar state and
// window processes. Every wait here is for a condition, with a bound; none races a client.
#include <signal.h>
#include <sys/stat.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "platform/platform.h"
#include "tests/support/desktop_session.h"
#include "tests/support/task_list.h"
#include "tests/support/test_windows.h"

namespace {

// A run's choice of desktop: the program, what it adds to the environment, the doc it sees, and
// what it says on standard error of the desktop's list.
struct ToldCase {
    const char* what;
    std::string program;
    std::vector<std::string> environment;
    const char* listed; // the doc this run sees; the other must not match
    bool told;          // how to get the list
};

// What a run that sees only the X programs of a compositor without a list for it says.
const char* const kOnlyX = "offers this program no window list";

// An X display's abstract socket, as a server of another session (a chroot's, a container's)
// holds it on this machine: its clients are listed among this machine's.
struct AbstractDisplay {
    sockaddr_un address = {};
    socklen_t size = 0;
    int listener = -1;
    AbstractDisplay(unsigned long display, int backlog) {
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener, backlog) != 0) {
            close(listener);
            listener = -1;
        }
    }
    // A client's connection, or -1 once the listener takes no more.
    int Connect(int flags) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0)
            return fd;
        close(fd);
        return -1;
    }
    ~AbstractDisplay() {
        if (listener >= 0)
            close(listener);
    }
};

class Wayland : public Desktop {
  protected:
    // A document on the compositor and one on the Xvfb beside it.
    void OpenBothDocs() {
        Open("Wayland doc", {});
        pid_t x = Spawn({SAMPLE_WINDOW_BINARY, "--title", "X doc"});
        clients.push_back(x);
        ASSERT_TRUE(
            WaitUntil([] { return Appquit({"x doc"}, {"APPQUIT_DESKTOP=x11"}).status == 0; }));
    }
    // Runs each case for both docs: standard output and statuses are those of the list it saw,
    // and a run that tells prints one line on standard error, holding hint; one that sees only
    // the X programs and is not told how to get the list says that (kOnlyX). A quit run that saw
    // only the X programs never ends 2 ("none matched"), but 3.
    void ExpectChoices(const std::vector<ToldCase>& cases, const std::string& hint) {
        const std::string errors = compositor.dir + "/errors";
        for (const ToldCase& c : cases) {
            const bool onlyX = c.listed && std::string(c.listed) == "x doc";
            for (const char* doc : {"wayland doc", "x doc"}) {
                std::vector<std::string> argv = {"env"};
                argv.insert(argv.end(), c.environment.begin(), c.environment.end());
                argv.insert(argv.end(),
                            {"sh", "-c", "exec \"$0\" \"$@\" 2>" + errors, c.program, doc});
                ProcessResult result = RunProcess(argv);
                bool seen = c.listed && std::string(c.listed) == doc;
                EXPECT_EQ(result.status, seen ? 0 : 2) << c.what << ": " << doc;
                EXPECT_EQ(result.output, "") << c.what << ": " << doc;
                std::string told = ReadFile(errors);
                if (c.told || onlyX) {
                    EXPECT_EQ(Lines(told).size(), 1u) << c.what << ": " << told;
                    EXPECT_NE(told.find(c.told ? hint : kOnlyX), std::string::npos)
                        << c.what << ": " << told;
                } else {
                    EXPECT_EQ(told, "") << c.what;
                }
            }
            std::vector<std::string> argv = {"env"};
            argv.insert(argv.end(), c.environment.begin(), c.environment.end());
            argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", c.program,
                                     "no such doc", "Q", "0"});
            EXPECT_EQ(RunProcess(argv).status, onlyX ? 3 : 2) << c.what << ": a quit run";
        }
    }

    // An X client of the compositor's Xwayland, the only window of the session, whatever title
    // the compositor shows for it.
    Client OpenOnlyX(const std::string& title, const std::vector<std::string>& flags) {
        std::vector<std::string> argv = {"env", "DISPLAY=" + compositor.xDisplay};
        argv.insert(argv.end(), compositor.asCompositorUser.begin(),
                    compositor.asCompositorUser.end());
        Client client{0, NextLog()};
        argv.insert(argv.end(), {SAMPLE_WINDOW_BINARY, "--title", title, "--log", client.log});
        argv.insert(argv.end(), flags.begin(), flags.end());
        client.pid = Spawn(argv);
        clients.push_back(client.pid);
        bool listed = false;
        for (int round = 0; !listed && round < 5; ++round) {
            listed = WaitUntil([] { return ListedTitles().size() == 1; }, 5000);
            if (!listed)
                kill(client.pid, SIGUSR1); // shown anew, as sway now and then lists it only so
        }
        EXPECT_TRUE(listed) << title;
        return client;
    }
    // A run that asked the session's one window, an X client that takes no close request,
    // whatever title the compositor shows: it got none and lives, and the timeout names it.
    static void ExpectRefused(const ProcessResult& run, pid_t client) {
        std::vector<std::string> lines = Lines(run.output);
        ASSERT_EQ(lines.size(), 3u) << run.output;
        EXPECT_EQ(lines[1], "Error on quit: 2001");
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(Running(client));
    }
    // Ends the client and waits until the session lists nothing.
    static void EndOnly(pid_t client) {
        Kill(client);
        ASSERT_TRUE(WaitUntil([] { return ListedTitles().empty(); }, 30000));
    }
    // An X client of the compositor's Xwayland.
    Client OpenX(const std::string& title, const std::vector<std::string>& flags) {
        std::vector<std::string> argv = {"env", "DISPLAY=" + compositor.xDisplay};
        argv.insert(argv.end(), compositor.asCompositorUser.begin(),
                    compositor.asCompositorUser.end());
        argv.push_back(SAMPLE_WINDOW_BINARY);
        return Start(argv, title, flags, "", true);
    }
};

// sudo keeps DISPLAY and drops WAYLAND_DISPLAY, and a unit may lack XDG_RUNTIME_DIR: a run that
// reaches only the compositor's Xwayland sees its X programs and says that it sees no more; a
// quit run then never says that none matched.
TEST_F(Wayland, ASessionReachedOnlyThroughItsXwaylandIsPartlySeen) {
    Open("Wayland doc", {});
    OpenX("X doc", {"--delete"});
    const std::string errors = compositor.dir + "/xwayland-only.errors";
    const std::string socketName = compositor.socket.substr(compositor.socket.rfind('/') + 1);
    const std::vector<std::vector<std::string>> environments = {
        {"-u", "WAYLAND_DISPLAY"},
        {"-u", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY=" + socketName},
    };
    for (const std::vector<std::string>& environment : environments) {
        std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>" + errors, "sh", "env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back("DISPLAY=" + compositor.xDisplay);
        argv.insert(argv.end(), compositor.asCompositorUser.begin(),
                    compositor.asCompositorUser.end());
        argv.push_back(APPQUIT_BINARY);
        std::vector<std::string> quit = argv, search = argv;
        quit.insert(quit.end(), {"wayland doc", "Q", "0"});
        search.push_back("x doc");
        ProcessResult run = RunProcess(quit);
        EXPECT_EQ(run.status, 3) << environment[1];
        EXPECT_EQ(run.output, "") << environment[1];
        EXPECT_NE(ReadFile(errors).find("only the X programs of the session are seen"),
                  std::string::npos)
            << environment[1] << ": " << ReadFile(errors);
        EXPECT_EQ(RunProcess(search).status, 0) << environment[1];
    }
}

TEST_F(Wayland, XwaylandWindowsAreListedToo) {
    Client x = OpenX("X Editor", {"--delete", "--save"});
    ProcessResult result = Appquit({"x editor", "Q", "10"});
    EXPECT_EQ(result.output, "Sending quit command to 'X Editor'\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(WaitForExit(x.pid, 10000), 0);
    EXPECT_EQ(ReadFile(x.log), "quit X Editor\n");
}

// Wayland and X11 side by side: a toplevel only the compositor lists, a window only the Xvfb
// lists.
TEST_F(Wayland, ChoiceOfDesktop) {
    OpenBothDocs();

    WaylandSession bare;
    ASSERT_EQ(StartBareCompositor(&bare), "");
    const std::string nowhere = "WAYLAND_DISPLAY=" + compositor.dir + "/no-such-socket";
    const char* onlyPlasma = ListedBy("kde") ? "wayland doc" : nullptr;
    const char* onlyGnome = ListedBy("gnome") ? "wayland doc" : nullptr;
    const char* notGnome = ListedBy("gnome") ? nullptr : "wayland doc";
    const struct {
        const char* what;
        std::vector<std::string> environment;
        const char* listed; // the doc this choice sees; the other must not match
    } cases[] = {
        {"Wayland preferred", {}, "wayland doc"},
        {"forced X11", {"APPQUIT_DESKTOP=x11"}, "x doc"},
        {"forced Wayland", {"APPQUIT_DESKTOP=wayland"}, notGnome},
        {"forced Plasma", {"APPQUIT_DESKTOP=kde"}, onlyPlasma},
        {"forced GNOME", {"APPQUIT_DESKTOP=gnome"}, onlyGnome},
        {"unknown value is unset", {"APPQUIT_DESKTOP=cde"}, "wayland doc"},
        {"no WAYLAND_DISPLAY", {"-u", "WAYLAND_DISPLAY"}, "x doc"},
        {"WAYLAND_DISPLAY names nothing", {nowhere}, "x doc"},
        // GNOME's extension answers on the session bus, but from another process than the
        // compositor WAYLAND_DISPLAY names: its list is not taken.
        {"compositor without the list", {"WAYLAND_DISPLAY=" + bare.socket}, "x doc"},
        {"forced Wayland, none there", {"APPQUIT_DESKTOP=wayland", nowhere}, nullptr},
        {"forced X11, none there", {"APPQUIT_DESKTOP=x11", "DISPLAY=:65000"}, nullptr},
        {"neither", {nowhere, "DISPLAY=:65000"}, nullptr},
    };
    for (const auto& c : cases) {
        for (const char* doc : {"wayland doc", "x doc"}) {
            ProcessResult result = Appquit({doc}, c.environment);
            bool seen = c.listed && std::string(c.listed) == doc;
            EXPECT_EQ(result.status, seen ? 0 : 2) << c.what << ": " << doc;
            EXPECT_EQ(result.output, "") << c.what << ": " << doc;
        }
    }
    // There only the X programs are seen: a quit run never says that none matched.
    EXPECT_EQ(Appquit({"no such doc", "Q", "0"}, {"WAYLAND_DISPLAY=" + bare.socket}).status, 3);
    StopWaylandSession(&bare);
}

// What only KDE Plasma's list has: KWin grants it to the programs that desktop entries name, and
// it carries each window's taskbar state and process.
class Plasma : public Wayland {
  protected:
    void SetUp() override {
        if (!ListedBy("kde"))
            GTEST_SKIP() << "KDE Plasma's window list only";
    }
};

// A copy of appquit that no desktop entry names goes on with X11, and in a Plasma session says
// on standard error how to get the grant; standard output and statuses are as they would be.
TEST_F(Plasma, OnlyAProgramAnEntryNamesGetsTheList) {
    OpenBothDocs();
    const std::string copy = compositor.dir + "/appquit";
    ASSERT_EQ(RunProcess({"cp", APPQUIT_BINARY, copy}).status, 0);
    ExpectChoices(
        {
            {"granted", APPQUIT_BINARY, {"XDG_CURRENT_DESKTOP=KDE"}, "wayland doc", false},
            {"not granted", copy, {"XDG_CURRENT_DESKTOP=KDE"}, "x doc", true},
            {"not granted, one of several",
             copy,
             {"XDG_CURRENT_DESKTOP=Example:KDE"},
             "x doc",
             true},
            {"not granted, not Plasma", copy, {"XDG_CURRENT_DESKTOP=Example"}, "x doc", false},
            {"not granted, forced",
             copy,
             {"XDG_CURRENT_DESKTOP=KDE", "APPQUIT_DESKTOP=kde"},
             nullptr,
             true},
        },
        copy + ":");
}

// Plasma 6 runs KWin under kwin_wayland_wrapper, which starts KWin anew on the same socket when
// it ends, and Qt applications come back to it with their unsaved work. A window listed before is
// waited on, not taken as gone: here its client does not come back, and the run ends at its
// timeout.
TEST_F(Plasma, ARestartUnderKWinsWrapperIsNoAnswer) {
    WaylandSession wrapped;
    ASSERT_EQ(StartKWinUnderItsWrapper(&wrapped), "");
    auto on = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"env", "WAYLAND_DISPLAY=" + wrapped.socket});
        return argv;
    };
    const std::string log = wrapped.dir + "/unsaved.log";
    pid_t client = Spawn(
        on({SAMPLE_WAYLAND_BINARY, "--title", "Unsaved doc", "--on-quit", "ignore", "--log", log}));
    ASSERT_TRUE(WaitUntil([&] {
        return RunProcess(on({APPQUIT_BINARY, "unsaved doc"})).status == 0;
    }));
    auto kwin = [&] {
        std::string children = ReadFile("/proc/" + std::to_string(wrapped.compositor) + "/task/" +
                                        std::to_string(wrapped.compositor) + "/children");
        return std::atoi(children.c_str());
    };
    const int first = kwin();
    ASSERT_GT(first, 0);
    ProcessResult run = RunAndMeanwhile(on({APPQUIT_BINARY, "unsaved doc", "Q", "4"}), log,
                                        [&] { kill(first, SIGKILL); });
    EXPECT_EQ(run.output, "Sending quit command to 'Unsaved doc'\n"
                          "Timeout on 'Unsaved doc'. Not terminated!\n");
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(WaitUntil([&] { return kwin() > 0 && kwin() != first; }))
        << "the wrapper started no KWin anew";
    Kill(client);
    StopWaylandSession(&wrapped);
}

// Where the desktop gives each window's taskbar state and process (KDE Plasma, GNOME).
class Taskbar : public Wayland {
  protected:
    void SetUp() override {
        if (!ListedBy("kde") && !ListedBy("gnome") && std::strcmp(driver->name, "sway"))
            GTEST_SKIP() << "the window lists of sway, KDE Plasma and GNOME only, which name "
                            "each window's process";
    }
};

// GNOME names each window's client, KWin its process, which the X server names for each X window:
// a native window whose title an X window off the taskbar shares is listed and asked as any
// other, not taken for that X window.
TEST_F(Taskbar, ANativeWindowIsNeverTakenForAnXWindowOfItsTitle) {
    TestWindows skipped(compositor.xDisplay.c_str());
    skipped.Map("Shared doc", "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"});
    Client native{0, NextLog()};
    native.pid = Spawn({SAMPLE_WAYLAND_BINARY, "--title", "Shared doc", "--log", native.log});
    clients.push_back(native.pid);
    // KWin tells the two apart as "Shared doc" and "Shared doc <2>".
    ASSERT_TRUE(WaitUntil([] { return ListedTitles().size() == 1; }, 30000));
    ProcessResult run = Appquit({"shared doc", "Q", "10"});
    EXPECT_EQ(run.output.rfind("Sending quit command to 'Shared doc", 0), 0u) << run.output;
    EXPECT_EQ(Lines(run.output).size(), 1u) << run.output;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WaitForExit(native.pid, 10000), 0);
    EXPECT_EQ(ReadFile(native.log), "quit Shared doc\n");
}

// X windows through the compositor's Xwayland, by their type and state, as on X11, though the
// wlroots list carries neither, and KWin tells a dock from a window without a close button only
// as one it cannot close.
TEST_F(Wayland, XwaylandWindowsAsATaskbarShowsThem) {
    std::vector<WindowCase> cases = {
        {"Panel", "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"}, true, false},
        {"Fixed doc", nullptr, {}, false, true},
        {"Dialog doc", "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"}, true, true},
        {"Plain doc", nullptr, {}, true, true},
    };
    // wlroots 0.15 (sway 1.7) writes _NET_WM_STATE anew when it maps the window, without the
    // state; 0.18 (sway 1.10) keeps it.
    if (!ListedBy("wayland"))
        cases.push_back(
            {"Skipped doc", "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"}, true, false});
    ExpectOnlyTaskbarWindows(compositor.xDisplay.c_str(), cases);
}

// The compositor's close kills an X client whose window does not take WM_DELETE_WINDOW (wlroots,
// KWin and mutter alike): such a window is asked as on X11, and keeps its data.
TEST_F(Wayland, XwaylandWindowsAreAskedAsOnX11) {
    Client legacy = OpenX("Legacy doc", {"--save"});
    Client modern = OpenX("Modern doc", {"--save", "--delete"});
    ProcessResult refused = AppquitWithXwayland({"legacy doc", "SQ", "1"});
    EXPECT_EQ(refused.output, "Sending save command to 'Legacy doc'\n"
                              "Sending quit command to 'Legacy doc'\n"
                              "Error on quit: 2001\n"
                              "Timeout on 'Legacy doc'. Not terminated!\n");
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(ReceivedRequests(legacy.log, 1), std::vector<std::string>{"save Legacy doc"});
    EXPECT_TRUE(Running(legacy.pid));
    if (HaveValgrind()) {
        std::vector<std::string> prefix = {"env", "DISPLAY=" + compositor.xDisplay};
        prefix.insert(prefix.end(), compositor.asCompositorUser.begin(),
                      compositor.asCompositorUser.end());
        MemcheckResult checked = Memcheck({"legacy doc", "SQ", "1"}, NextLog(), prefix);
        EXPECT_EQ(checked.status, 3) << checked.log;
        EXPECT_TRUE(checked.clean) << checked.log;
    }
    ProcessResult asked = AppquitWithXwayland({"modern doc", "SQ", "10"});
    EXPECT_EQ(asked.output, "Sending save command to 'Modern doc'\n"
                            "Sending quit command to 'Modern doc'\n");
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(WaitForExit(modern.pid, 10000), 0);
    EXPECT_EQ(ReadFile(modern.log), "save Modern doc\nquit Modern doc\n");
}

// The compositor's close kills an X client whose window does not take WM_DELETE_WINDOW, and
// nothing but the X server tells such a window from a native one: the compositor may show its
// title otherwise than X does (here, a COMPOUND_TEXT title it cannot read), and a run from a
// unit, cron or ssh may have no DISPLAY or XAUTHORITY, or the wrong ones. Whatever the run knows,
// the window is never closed through the compositor: the run finds the compositor's Xwayland
// itself, and a toplevel it cannot tie to an X window is left alone while an X window that does
// not take the request is there.
TEST_F(Wayland, AnXProgramWithoutTheCloseRequestIsNeverKilled) {
    Client legacy = OpenX("Legacy doc", {});
    const std::string refused = "Sending quit command to 'Legacy doc'\nError on quit: 2001\n"
                                "Timeout on 'Legacy doc'. Not terminated!\n";
    std::vector<std::vector<std::string>> environments = {
        {"-u", "DISPLAY", "-u", "XAUTHORITY"},
        {"DISPLAY=" + compositor.xDisplay, "XAUTHORITY=/nonexistent"},
        {"-u", "XAUTHORITY", "DISPLAY=" + xSession.display}, // an Xvfb beside the session
    };
    for (const std::vector<std::string>& environment : environments) {
        for (bool asRoot : {false, true}) {
            std::vector<std::string> argv = {"env"};
            argv.insert(argv.end(), environment.begin(), environment.end());
            if (!asRoot)
                argv.insert(argv.end(), compositor.asCompositorUser.begin(),
                            compositor.asCompositorUser.end());
            argv.insert(argv.end(), {APPQUIT_BINARY, "legacy doc", "Q", "1"});
            ProcessResult run = RunProcess(argv);
            const std::string what = environment[0] + (asRoot ? " as root" : "");
            EXPECT_EQ(run.output, refused) << what;
            EXPECT_EQ(run.status, 3) << what;
            ASSERT_TRUE(Running(legacy.pid)) << what;
        }
    }
    // A machine with many X clients, here of the Xvfb beside the session: the compositor's
    // display is found among all of them.
    std::vector<xcb_connection_t*> others;
    for (int i = 0; i < 200; ++i)
        others.push_back(xcb_connect(xSession.display.c_str(), nullptr));
    ProcessResult crowded = AppquitWithXwayland({"legacy doc", "Q", "1"});
    for (xcb_connection_t* other : others)
        xcb_disconnect(other);
    EXPECT_EQ(crowded.output, refused);
    EXPECT_EQ(crowded.status, 3);
    ASSERT_TRUE(Running(legacy.pid));

    // A display whose server went while a client's connection to it stays open: nobody listens
    // there, so it serves no window, and DISPLAY naming the Xvfb beside the session says nothing
    // of the compositor's X programs, which are still found and asked through X (KWin 6.7 was
    // asked to close glxgears so, and killed it). On a busy machine such displays come and go.
    AbstractDisplay gone(47000 + getpid() % 1000, 1);
    int listener = gone.listener;
    ASSERT_GE(listener, 0);
    int client = gone.Connect(0);
    ASSERT_GE(client, 0);
    int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ProcessResult opaque = RunProcess({"env", "-u", "XAUTHORITY", "DISPLAY=" + xSession.display,
                                       APPQUIT_BINARY, "legacy doc", "Q", "1"});
    close(client);
    close(accepted);
    EXPECT_EQ(opaque.output, refused);
    EXPECT_EQ(opaque.status, 3);
    ASSERT_TRUE(Running(legacy.pid));
    EndOnly(legacy.pid);

    Client unread = OpenOnlyX("Comp\xE9und doc", {"--encoding", "compound"});
    // The logout's search: every window.
    ExpectRefused(AppquitWithXwayland({"", "Q", "1"}), unread.pid);
    EXPECT_EQ(ReadFile(unread.log), "");
    EndOnly(unread.pid);

    // A real one: glxgears lists no WM_PROTOCOLS at all. Stopped once listed, as it draws
    // without a pause; started anew where the compositor never lists it (sway, now and then).
    std::vector<std::string> gears = {"env", "DISPLAY=" + compositor.xDisplay};
    gears.insert(gears.end(), compositor.asCompositorUser.begin(),
                 compositor.asCompositorUser.end());
    gears.push_back("glxgears");
    pid_t glxgears = 0;
    std::string log;
    for (int round = 0; round < 5; ++round) {
        glxgears = SpawnLogged(gears, log = NextLog());
        if (WaitUntil([&] { return ListedWindow("glxgears") != 0 || !Running(glxgears); }, 5000) &&
            !Running(glxgears))
            GTEST_SKIP() << "glxgears does not run on this Xwayland: " << ReadFile(log);
        if (ListedWindow("glxgears") != 0)
            break;
        Kill(glxgears);
        glxgears = 0;
    }
    ASSERT_NE(glxgears, 0);
    clients.push_back(glxgears);
    kill(glxgears, SIGSTOP);
    ProcessResult gearsRun = AppquitWithXwayland({"glxgears", "Q", "1"});
    EXPECT_EQ(gearsRun.output, "Sending quit command to 'glxgears'\n"
                               "Error on quit: 2001\n"
                               "Timeout on 'glxgears'. Not terminated!\n");
    EXPECT_EQ(gearsRun.status, 3);
    EXPECT_TRUE(Running(glxgears));
    kill(glxgears, SIGCONT);
}

// A window of another machine's X client (ssh -X), which GNOME shows as "Title (on host)" and
// KWin as "Title <@host>": one that takes WM_DELETE_WINDOW is asked and goes, one that does not
// gets no close and lives.
TEST_F(Wayland, AnotherMachinesXWindowIsAskedWhateverItsTitle) {
    Client legacy = OpenOnlyX("Remote doc", {"--machine", "elsewhere.example"});
    ExpectRefused(AppquitWithXwayland({"remote doc", "Q", "1"}), legacy.pid);
    EndOnly(legacy.pid);

    Client modern = OpenOnlyX("Remote doc", {"--machine", "elsewhere.example", "--delete"});
    ProcessResult asked = AppquitWithXwayland({"remote doc", "Q", "10"});
    EXPECT_EQ(Lines(asked.output).size(), 1u) << asked.output;
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(WaitForExit(modern.pid, 10000), 0);
    EXPECT_EQ(ReadFile(modern.log), "quit Remote doc\n");
}

// An X display of another session whose server accepts nobody (mutter 51 keeps such a socket),
// its queue full: whose it is shows in who holds its socket, so it is none of the compositor's,
// and without DISPLAY the compositor's X programs are still found and asked. Runs that connected
// to learn whose it was filled such a queue, and then every run refused every X program.
TEST_F(Wayland, ADisplayThatAcceptsNobodyIsAnotherSessions) {
    Client modern = OpenX("Modern doc", {"--delete"});
    AbstractDisplay silent(48000 + getpid() % 1000, 0);
    ASSERT_GE(silent.listener, 0);
    // A client it took once (mutter's own), then nobody.
    std::vector<int> held = {silent.Connect(0)};
    held.push_back(accept4(silent.listener, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(std::min(held[0], held[1]), 0);
    for (int fd; held.size() < 64 && (fd = silent.Connect(SOCK_NONBLOCK)) >= 0;)
        held.push_back(fd);
    ASSERT_LT(held.size(), 64u);
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "XAUTHORITY"};
    argv.insert(argv.end(), compositor.asCompositorUser.begin(), compositor.asCompositorUser.end());
    argv.insert(argv.end(), {APPQUIT_BINARY, "modern doc", "Q", "10"});
    ProcessResult asked = RunProcess(argv);
    for (int fd : held)
        close(fd);
    EXPECT_EQ(asked.output, "Sending quit command to 'Modern doc'\n");
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(WaitForExit(modern.pid, 10000), 0);
    EXPECT_EQ(ReadFile(modern.log), "quit Modern doc\n");
}

// A dialog with a parent window ("Save changes?") is its parent's task: a taskbar shows the
// parent only, and only the parent is asked and waited for.
TEST_F(Wayland, DialogsAreTheirParentsTask) {
    // sway's IPC names no parent, nor does the wlroots list of any compositor tested.
    if (ListedBy("wayland"))
        GTEST_SKIP() << driver->name << " names no toplevel's parent";
    Client parent = Open("Parent doc", {"--count", "2", "--dialogs"}, "Parent doc 1");
    EXPECT_EQ(ListedTitles(), std::vector<std::string>{"Parent doc 1"});
    ProcessResult run = Appquit({"parent doc", "Q", "10"});
    EXPECT_EQ(run.output, "Sending quit command to 'Parent doc 1'\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(parent.log), "quit Parent doc 1\n");
}

// A terminal whose title holds the search runs appquit itself: the desktop names the terminal's
// process, an ancestor of the run, and the terminal is left alone; the editor is asked.
// The desktops that name each window's process, and phoc, which names the process of each app id.
class RunHost : public Wayland {
  protected:
    void SetUp() override {
        if (!std::strcmp(driver->name, "phoc") &&
            !CompositorOffers(compositor.socket, "phoc_foreign_toplevel_pidfd_manager_v1"))
            GTEST_SKIP() << "this phoc names no process";
    }
};

TEST_F(RunHost, NeverTheTerminalThatRunsTheSearch) {
    Client editor = Open("Text Editor - mine", {"--app-id", "editor"});
    const std::string go = compositor.dir + "/go", out = compositor.dir + "/terminal.out";
    const std::string script = "for i in $(seq 600); do [ -e " + go +
                               " ] && break; sleep 0.05; done; " + APPQUIT_BINARY +
                               " 'text editor' Q 10 >" + out + "; echo status $? >>" + out;
    Client terminal =
        Open("Terminal: appquit text editor Q 10",
             {"--app-id", "terminal", "--on-quit", "exit", "--run", "sh", "-c", script});
    ASSERT_EQ(RunProcess({"touch", go}).status, 0);
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(out).find("status") != std::string::npos; }, 30000));
    EXPECT_EQ(ReadFile(out), "Sending quit command to 'Text Editor - mine'\nstatus 0\n");
    EXPECT_EQ(WaitForExit(editor.pid, 10000), 0);
    EXPECT_TRUE(Running(terminal.pid));
}

// gnome-terminal serves all its windows from one process on Wayland too: the desktop names the
// process, not which of its windows the run is in, so neither is asked, and the run says so and
// cannot claim that all went.
TEST_F(RunHost, OneProcessOfManyWindowsRunsTheSearch) {
    Client editor = Open("Text Editor - theirs", {"--app-id", "editor"});
    const std::string go = compositor.dir + "/go-many", out = compositor.dir + "/many.out";
    const std::string script = "for i in $(seq 600); do [ -e " + go +
                               " ] && break; sleep 0.05; done; " + APPQUIT_BINARY + " '' Q 10 >" +
                               out + " 2>&1; echo status $? >>" + out;
    Client terminal = Open(
        "Terminal",
        {"--app-id", "terminal", "--count", "2", "--on-quit", "exit", "--run", "sh", "-c", script},
        "Terminal 2");
    ASSERT_EQ(RunProcess({"touch", go}).status, 0);
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(out).find("status") != std::string::npos; }, 30000));
    EXPECT_EQ(ReadFile(out),
              "Sending quit command to 'Text Editor - theirs'\n"
              "appquit: 2 windows that match were left out: process " +
                  std::to_string(terminal.pid) +
                  " runs appquit and has several windows, and which of them runs it is not known, "
                  "see appquit(1)\nstatus 3\n");
    EXPECT_EQ(WaitForExit(editor.pid, 10000), 0);
    EXPECT_TRUE(Running(terminal.pid));
}

// A run in a PID namespace of its own (unshare, bwrap, flatpak) sees no process outside: not the
// compositor (so sway's socket is not known as its own, and the wlroots list names no process),
// nor its terminal. The terminal is known by its kind, as TERM names it on a terminal, and any
// window of that kind may be the run's own: none is asked, and the run says so and cannot claim
// that all went.
TEST_F(Wayland, ARunThatSeesNoHostLeavesOutItsTerminalsKind) {
    if (!ListedBy("wayland"))
        GTEST_SKIP() << "the desktop names each window's process";
    if (RunProcess({"unshare", "-pf", "--mount-proc", "true"}).status != 0)
        GTEST_SKIP() << "no PID namespace here";
    Client editor = Open("Text Editor - kind", {"--app-id", "editor"});
    const std::string go = compositor.dir + "/go-kind", out = compositor.dir + "/kind.out";
    // script(1) gives the run a terminal, as the terminal emulator would.
    const std::string script = "for i in $(seq 600); do [ -e " + go +
                               " ] && break; sleep 0.05; done; TERM=sample_wayland script -qec "
                               "\"unshare -pf --mount-proc " +
                               APPQUIT_BINARY + " '' Q 2\" /dev/null >" + out +
                               " 2>&1; echo status $? >>" + out;
    Client terminal = Open("Terminal of a kind", {"--app-id", "sample_wayland", "--on-quit", "exit",
                                                  "--run", "sh", "-c", script});
    ASSERT_EQ(RunProcess({"touch", go}).status, 0);
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(out).find("status") != std::string::npos; }, 30000));
    std::string lines = ReadFile(out);
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    // The editor is asked, or refused where the X server of an unseen compositor may hold it.
    EXPECT_NE(lines.find("Sending quit command to 'Text Editor - kind'\n"), std::string::npos);
    EXPECT_EQ(lines.find("Terminal of a kind"), std::string::npos) << lines;
    EXPECT_NE(lines.find("appquit: a window that matches was left out: the desktop does not say "
                         "which program runs appquit, and it is of that program's kind, see "
                         "appquit(1)\nstatus 3\n"),
              std::string::npos)
        << lines;
    EXPECT_TRUE(Running(terminal.pid));
}

// sway takes a pass's kills as one command list and answers with one result each: a window gone
// since the list fails alone, and the one after it is asked.
TEST_F(Wayland, OneCommandListOfAPassFailsOnlyForAGoneWindow) {
    if (std::strcmp(driver->name, "sway"))
        GTEST_SKIP() << "sway's command list";
    Client gone = Open("Gone doc", {});
    Client kept = Open("Kept doc", {"--on-quit", "ignore"});
    ASSERT_EQ(WinInitialize(0), 1u);
    static SWBLOCK block;
    ULONG count = WinQuerySwitchList(1, &block, sizeof block);
    HWND goneWindow = 0, keptWindow = 0;
    for (ULONG i = 0; i < count; ++i) {
        const std::string title = block.aswentry[i].swctl.szSwtitle;
        (title == "Gone doc" ? goneWindow : keptWindow) = block.aswentry[i].swctl.hwnd;
    }
    Kill(gone.pid);
    EXPECT_TRUE(WaitUntil([] { return Appquit({"gone doc"}).status == 2; }));
    WinPostMsg(goneWindow, WM_QUIT, 0, 0);
    WinPostMsg(keptWindow, WM_QUIT, 0, 0);
    EXPECT_EQ(WinGetLastError(1) & 0xFFFF, ERR_INVALID_HWND);
    EXPECT_EQ(WinGetLastError(1), 0u);
    WinTerminate(1);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(kept.log) == "quit Kept doc\n"; }));
}

// Two X windows of one title, one of them without WM_DELETE_WINDOW: as many toplevels as X
// windows of that title tie in order; KWin 5's " <2>" makes the tie unsure, and then neither is
// closed, since the compositor's close could kill the one. Either way nothing is killed.
TEST_F(Wayland, XwaylandWindowsOfOneTitleAreNeverKilled) {
    Client legacy = OpenX("Twin doc", {});
    Client modern = OpenX("Twin doc", {"--delete"});
    std::vector<std::string> titles;
    ASSERT_TRUE(WaitUntil([&] {
        titles = ListedTitles();
        return std::count_if(titles.begin(), titles.end(), [](const std::string& title) {
                   return title.rfind("Twin doc", 0) == 0;
               }) == 2;
    }));
    const bool unsure = std::count(titles.begin(), titles.end(), "Twin doc") == 1;
    ProcessResult run = AppquitWithXwayland({"twin doc", "Q", "1"});
    EXPECT_EQ(run.status, 3);
    std::vector<std::string> lines = Lines(run.output);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error on quit: 2001"), unsure ? 2 : 1)
        << run.output;
    EXPECT_TRUE(Running(legacy.pid));
    EXPECT_EQ(ReadFile(legacy.log), "");
    if (!unsure) {
        EXPECT_EQ(WaitForExit(modern.pid, 10000), 0);
        EXPECT_EQ(ReadFile(modern.log), "quit Twin doc\n");
    }
}

// What only GNOME has: the extension, which its user enables, answers only unsandboxed callers,
// and runs in GJS, which may drop a call.
class Gnome : public Wayland {
  protected:
    void SetUp() override {
        if (!ListedBy("gnome"))
            GTEST_SKIP() << "GNOME Shell only";
    }
    // A private session bus for a stand-in of the extension (window_list_double), in a folder of
    // its own; its address.
    static std::string StandInBus(WaylandSession* stand) {
        stand->dir = compositor.dir + "/stand-in";
        EXPECT_EQ(mkdir(stand->dir.c_str(), 0755), 0);
        return StartBus(stand, "bus");
    }
    // The stand-in serving there as the extension and as GNOME Shell (appquit takes the list only
    // from the shell's own process), with the arguments given, logging to calls.log in its
    // folder; the bus's address, or "" when it did not serve.
    static std::string StartStandIn(WaylandSession* stand,
                                    const std::vector<std::string>& arguments) {
        const std::string bus = StandInBus(stand);
        if (bus.empty())
            return "";
        std::vector<std::string> argv = {"env",
                                         "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                         WINDOW_LIST_DOUBLE_BINARY,
                                         "--log",
                                         stand->dir + "/calls.log",
                                         "--shell",
                                         "appquit@appquit.github.io=1"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        stand->services.push_back(Spawn(argv));
        return WaitUntil([&] { return BusHasName(bus, "io.github.appquit.WindowList"); }) ? bus
                                                                                          : "";
    }
};

// Before its user enables the extension, and once they disable it, the run goes on with X11 and,
// in a GNOME session, says on standard error how to enable it. A disabled extension lets its
// name go; a run that waits as it goes counts the windows as still there, since they are.
TEST_F(Gnome, WithoutTheExtensionTheRunSaysHowToEnableIt) {
    OpenBothDocs();
    Client stubborn = Open("Stubborn doc", {"--on-quit", "ignore"});
    ProcessResult waited =
        RunAndMeanwhile({APPQUIT_BINARY, "stubborn doc", "Q", "2"}, stubborn.log,
                        [] { ASSERT_EQ(SwitchGnomeExtension(&compositor, false), ""); });
    EXPECT_EQ(waited.output, "Sending quit command to 'Stubborn doc'\n"
                             "Timeout on 'Stubborn doc'. Not terminated!\n");
    EXPECT_EQ(waited.status, 3);
    ExpectChoices(
        {
            {"GNOME", APPQUIT_BINARY, {"XDG_CURRENT_DESKTOP=GNOME"}, "x doc", true},
            {"one of several", APPQUIT_BINARY, {"XDG_CURRENT_DESKTOP=ubuntu:GNOME"}, "x doc", true},
            {"not GNOME", APPQUIT_BINARY, {"XDG_CURRENT_DESKTOP=Example"}, "x doc", false},
            {"forced",
             APPQUIT_BINARY,
             {"XDG_CURRENT_DESKTOP=GNOME", "APPQUIT_DESKTOP=gnome"},
             nullptr,
             true},
        },
        " is disabled: run gnome-extensions enable appquit");
    ASSERT_EQ(SwitchGnomeExtension(&compositor, true), "");
    ExpectChoices(
        {{"enabled", APPQUIT_BINARY, {"XDG_CURRENT_DESKTOP=GNOME"}, "wayland doc", false}}, "");
    // This process's own listing still speaks to the extension that went: it connects anew.
    WinTerminate(1);
    ASSERT_NE(WinInitialize(0), 0u);
}

// Flatpak marks its sandboxes with /.flatpak-info. A run in a root of its own that has one is
// refused and lists nothing of the shell's own (its quit run ends 3: windows it could not see may
// be there); the same root without it lists as any run does.
TEST_F(Gnome, SandboxedCallersAreRefused) {
    Client doc = Open("Boxed doc", {});
    const std::string root = compositor.dir + "/sandbox";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    for (bool flatpak : {false, true}) {
        // The sandbox's mounts stay in its namespace: the mount it is made in is made private
        // there (unshare cannot change the propagation of a root that is no mount point, as in a
        // chroot).
        const std::string script =
            "mount --make-rprivate \"$(stat -c %m \"$0\")\" && "
            "mount -t tmpfs sandbox \"$0\" && cd \"$0\" && for d in bin lib lib64 usr etc dev "
            "proc tmp; do [ -e /$d ] || continue; mkdir $d && mount --rbind /$d $d || exit 9; "
            "done && cp \"$1\" appquit && " +
            std::string(flatpak ? "touch .flatpak-info && " : "") +
            "exec chroot . /appquit 'boxed doc' Q 10";
        ProcessResult run = RunProcess({"unshare", "--mount", "--propagation", "unchanged", "sh",
                                        "-c", script, root, APPQUIT_BINARY});
        if (flatpak) {
            EXPECT_EQ(run.status, 3);
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "Sending quit command to 'Boxed doc'\n");
            EXPECT_EQ(WaitForExit(doc.pid, 10000), 0);
            doc = Open("Boxed doc", {});
        }
    }
    EXPECT_EQ(ReadFile(doc.log), "");
}

// A close request sent again (its answer came too late) reaches the window once: the extension
// asks a window to close once for each caller's connection. Another run asks it again. A client's
// requests arrive in the order they were asked.
TEST_F(Gnome, ACloseSentAgainReachesTheWindowOnce) {
    Client docs = Open("Twice doc", {"--count", "2", "--on-quit", "ignore"}, "Twice doc 2");
    HWND first = ListedWindow("Twice doc 1");
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(WinPostMsg(first, WM_QUIT, 0, 0));
        EXPECT_EQ(WinGetLastError(1), 0u);
    }
    EXPECT_EQ(Appquit({"twice doc 2", "Q", "0"}).status, 0);
    EXPECT_EQ(Appquit({"twice doc 1", "Q", "0"}).status, 0);
    EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(docs.log)).size() >= 3; }));
    EXPECT_EQ(
        Lines(ReadFile(docs.log)),
        (std::vector<std::string>{"quit Twice doc 1", "quit Twice doc 2", "quit Twice doc 1"}));
}

// A close carries the shell's current time: mutter checks that the window still answers with a
// ping, and refuses one without a time, with a warning in the shell's log for every close.
TEST_F(Gnome, ClosesCarryTheShellsTime) {
    Open("Timed doc", {});
    EXPECT_EQ(Appquit({"timed doc", "Q", "10"}).status, 0);
    std::string log = ReadFile(compositor.dir + "/compositor.log");
    EXPECT_EQ(log.find("Not allowed"), std::string::npos) << log;
}

// A call that GJS dropped is sent again once its short timeout runs out, and the run goes on as
// if nothing had happened: here a stand-in for the extension drops the first list and the first
// close request, which is sent again after the pass's other close was answered.
TEST_F(Gnome, DroppedCallsAreSentAgain) {
    WaylandSession stand;
    const std::string bus = StartStandIn(&stand, {"--drop", "1,3", "Doc a", "Doc b"}),
                      log = stand.dir + "/calls.log";
    ASSERT_NE(bus, "");
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=" + bus;

    ProcessResult run =
        Appquit({"doc", "Q", "10"}, {"-u", "WAYLAND_DISPLAY", address, "APPQUIT_DESKTOP=gnome"});
    EXPECT_EQ(run.output, "Sending quit command to 'Doc a'\nSending quit command to 'Doc b'\n");
    EXPECT_EQ(run.status, 0);
    // A call answered late on a busy machine is sent again too: repeats are not counted.
    std::vector<std::string> calls = Lines(ReadFile(log));
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"dropped ListWithClients", "ListWithClients",
                                               "dropped Close 1", "Close 2", "Close 1",
                                               "ListWithClients"}));
    StopWaylandSession(&stand);
}

// The closes of a pass go out together, and a shell that answers them slowly but steadily is
// waited for: the answer bound runs from the latest answer, not from the first request. Here
// each close takes the stand-in 400 ms, 6 s for the pass, longer than the bound.
TEST_F(Gnome, AShellBusyWithThePassIsWaitedFor) {
    WaylandSession stand;
    std::vector<std::string> arguments = {"--close-delay", "400"};
    std::string expected;
    for (int i = 1; i <= 15; ++i) {
        arguments.push_back("Busy doc " + std::to_string(i));
        expected += "Sending quit command to 'Busy doc " + std::to_string(i) + "'\n";
    }
    const std::string bus = StartStandIn(&stand, arguments), log = stand.dir + "/calls.log";
    ASSERT_NE(bus, "");
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=" + bus;

    ProcessResult run = Appquit({"busy doc", "Q", "10"},
                                {"-u", "WAYLAND_DISPLAY", address, "APPQUIT_DESKTOP=gnome"});
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> calls = Lines(ReadFile(log));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Close 15"), 1) << "each close asked once";
    EXPECT_EQ(calls.back(), "ListWithClients");
    StopWaylandSession(&stand);
}

// GNOME Shell starts the terminals of its dash, and names itself as the process of the windows
// it launched over socket pairs of its own (Nautilus): a run in such a terminal descends from the
// shell, and the shell's windows are still asked. Here a stand-in for the shell and its extension
// runs appquit as its child.
TEST_F(Gnome, TheShellIsNeverTheRunsHost) {
    WaylandSession stand;
    const std::string bus = StandInBus(&stand), out = stand.dir + "/run.out";
    ASSERT_NE(bus, "");
    stand.services.push_back(
        Spawn({"env", "-u", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS=" + bus,
               "APPQUIT_DESKTOP=gnome", WINDOW_LIST_DOUBLE_BINARY, "--log",
               stand.dir + "/calls.log", "--shell", "appquit@appquit.github.io=1", "Files", "--run",
               out, "sh", "-c", std::string(APPQUIT_BINARY) + " files Q 10; echo status $?"}));
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(out).find("status") != std::string::npos; }, 30000));
    EXPECT_EQ(ReadFile(out), "Sending quit command to 'Files'\nstatus 0\n");
    StopWaylandSession(&stand);
}

// Any process of the session may take the extension's name while the extension does not hold
// it, and list windows that do not exist. appquit takes no list from it: it goes on as without
// the extension, and says so. The extension, queued behind it, says so in the shell's log, and
// serves once the other has gone.
TEST_F(Gnome, AListFromAnotherHolderOfTheNameIsNotTaken) {
    Open("Real doc", {});
    ASSERT_EQ(SwitchGnomeExtension(&compositor, false), "");
    const std::string bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    pid_t impostor =
        Spawn({WINDOW_LIST_DOUBLE_BINARY, "--log", compositor.dir + "/impostor.log", "Fake doc"});
    ASSERT_TRUE(WaitUntil([&] { return BusHasName(bus, "io.github.appquit.WindowList"); }));
    ASSERT_EQ(SwitchGnomeExtension(&compositor, true), "");
    const std::string errors = compositor.dir + "/errors";
    // Forced, so that no window of the Xvfb beside the shell can answer for the list.
    ProcessResult run = RunProcess({"env", "APPQUIT_DESKTOP=gnome", "sh", "-c",
                                    "exec \"$0\" doc 2>" + errors, APPQUIT_BINARY});
    EXPECT_EQ(run.status, 2) << ReadFile(errors);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(ReadFile(errors).find("is held by process " + std::to_string(impostor) +
                                    ", not by GNOME Shell"),
              std::string::npos)
        << ReadFile(errors);
    // The shell writes its log as it comes to it.
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(compositor.dir + "/compositor.log")
                   .find("appquit: another process holds io.github.appquit.WindowList") !=
               std::string::npos;
    }));
    Kill(impostor);
    EXPECT_TRUE(WaitUntil([] { return Appquit({"real doc"}).status == 0; }));
    EXPECT_EQ(Appquit({"fake doc"}).status, 2);
    // This process's own listing spoke to the extension before it went: it connects anew.
    WinTerminate(1);
    ASSERT_NE(WinInitialize(0), 0u);
}

// GNOME Shell lets org.gnome.Shell be replaced: a process of the session that takes it and the
// extension's name (here a stand-in on a bus of its own) is still not the compositor at the other
// end of the session's Wayland socket, and its list is not taken.
TEST_F(Gnome, AProcessHoldingBothNamesIsNoShell) {
    WaylandSession stand;
    const std::string bus = StartStandIn(&stand, {"Fake doc"});
    ASSERT_NE(bus, "");
    const std::string errors = stand.dir + "/errors";
    ProcessResult run =
        RunProcess({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus, "APPQUIT_DESKTOP=gnome", "sh", "-c",
                    "exec \"$0\" 'fake doc' Q 1 2>" + errors, APPQUIT_BINARY});
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(ReadFile(errors).find(", not by GNOME Shell"), std::string::npos) << ReadFile(errors);
    StopWaylandSession(&stand);
}

// When the extension does not answer, the line on standard error says why, as GNOME Shell reports
// each of the two (a stand-in for the shell here): the one that says most is named, so that a
// GNOME 44 user is pointed at the legacy one while the other is out of date there.
TEST_F(Gnome, TheHintSaysWhatTheShellReports) {
    const std::string modern = "appquit@appquit.github.io",
                      legacy = "appquit-legacy@appquit.github.io";
    const struct {
        const char* what;
        std::vector<std::string> states; // UUID=STATE[:ERROR], as GNOME Shell numbers states
        std::string told;
    } cases[] = {
        {"unknown to the shell", {"other@example.org=1"}, "which this shell has not loaded"},
        {"out of date",
         {modern + "=4", legacy + "=4"},
         "finds " + modern + " out of date: install an appquit made for this version"},
        {"disabled where the other is out of date",
         {modern + "=4", legacy + "=2"},
         legacy + " is disabled: run gnome-extensions enable " + legacy},
        {"loaded, not enabled", {modern + "=6", legacy + "=4"}, "enable " + modern},
        {"failed",
         {modern + "=3:SyntaxError: bad", legacy + "=4"},
         "failed to load " + modern + ": SyntaxError: bad"},
        {"enabled but silent", {modern + "=1", legacy + "=4"}, modern + " is enabled but did not"},
    };
    for (const auto& c : cases) {
        WaylandSession shell;
        shell.dir = compositor.dir + "/shell";
        ASSERT_EQ(mkdir(shell.dir.c_str(), 0755), 0);
        const std::string bus = StartBus(&shell, "bus");
        ASSERT_NE(bus, "");
        std::vector<std::string> argv = {"env",
                                         "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                         WINDOW_LIST_DOUBLE_BINARY,
                                         "--log",
                                         shell.dir + "/log",
                                         "--no-list"};
        for (const std::string& state : c.states)
            argv.insert(argv.end(), {"--shell", state});
        shell.services.push_back(Spawn(argv));
        ASSERT_TRUE(WaitUntil([&] { return BusHasName(bus, "org.gnome.Shell"); })) << c.what;
        const std::string errors = shell.dir + "/errors";
        ProcessResult run = RunProcess({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                        "XDG_CURRENT_DESKTOP=GNOME", "APPQUIT_DESKTOP=gnome", "sh",
                                        "-c", "exec \"$0\" doc 2>" + errors, APPQUIT_BINARY});
        EXPECT_EQ(run.status, 2) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        std::string told = ReadFile(errors);
        EXPECT_EQ(Lines(told).size(), 1u) << c.what << ": " << told;
        EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
        StopWaylandSession(&shell);
    }
}

// A compositor that keeps sending (a registry global every fifth of a second) and never answers
// the run's round trip: the bound of silence never runs out, but the bound on the whole does, and
// the run ends; a quit run, having reached a desktop whose windows it could not read, with 3.
TEST(WaylandGoingAway, ACompositorThatTalksWithoutAnsweringIsGivenUp) {
    if (!ListedBy("wayland"))
        GTEST_SKIP() << "the same on every compositor: run once, on the wlroots ones";
    const std::string path = compositor.dir + "/wayland-talker";
    unlink(path.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    std::atomic<bool> done{false};
    std::thread talker([&] {
        // To every client (the run may connect more than once): wl_registry (object 2, the
        // client's first) global(name, "wl_output", 1), again and again; no sync is answered.
        const char interface[] = "wl_output"; // 10 bytes with its NUL, padded to 12
        uint32_t event[8] = {2, (32u << 16) | 0, 1, sizeof interface, 0, 0, 0, 1};
        std::memcpy(&event[4], interface, sizeof interface);
        std::vector<int> clients;
        for (uint32_t name = 1; !done; ++name) {
            for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
                clients.push_back(client);
            event[2] = name;
            for (int client : clients)
                send(client, event, sizeof event, MSG_NOSIGNAL);
            usleep(200 * 1000);
        }
        for (int client : clients)
            close(client);
    });
    ProcessResult run = RunWithin({"env", "WAYLAND_DISPLAY=" + path, "APPQUIT_DESKTOP=wayland",
                                   APPQUIT_BINARY, "doc", "Q", "1"},
                                  60000);
    done = true;
    shutdown(listener, SHUT_RDWR);
    talker.join();
    close(listener);
    unlink(path.c_str());
    EXPECT_EQ(run.status, 3) << "the run is given up within its whole bound, not killed at 60 s";
    EXPECT_EQ(run.output, "");
}

TEST(WaylandGoingAway, SocketThatAcceptsNobodyIsNone) {
    const std::string path = compositor.dir + "/wayland-nobody";
    ExpectSocketsThatAcceptNobodyAreNone(
        path, {"WAYLAND_DISPLAY=" + path, "APPQUIT_DESKTOP=wayland"}, "the compositor");
}

// A compositor that restarts on the same socket (KWin under kwin_wayland_wrapper) drops every
// client, and lists again the windows whose clients come back to it: the run connects anew and
// waits on. Windows that do not come back count as still there, not as gone. (A compositor gone
// for good, its socket removed, took its windows with it: see EndsTheWait.)
TEST(WaylandGoingAway, ARestartOnTheSameSocketIsNoAnswer) {
    for (int signal : {SIGUSR1, SIGUSR2}) {
        WaylandSession restarting;
        ASSERT_EQ(StartBareCompositor(&restarting, {"Stubborn doc"}), "");
        const std::string log = restarting.dir + "/compositor.log";
        ProcessResult run =
            RunAndMeanwhile({"env", "WAYLAND_DISPLAY=" + restarting.socket,
                             "APPQUIT_DESKTOP=wayland", APPQUIT_BINARY, "stubborn doc", "Q", "2"},
                            log, [&] { kill(restarting.compositor, signal); });
        EXPECT_EQ(run.output, "Sending quit command to 'Stubborn doc'\n"
                              "Timeout on 'Stubborn doc'. Not terminated!\n")
            << ReadFile(log);
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(ReadFile(log).find("restart"), std::string::npos);
        StopWaylandSession(&restarting);
    }
}

// A second, private compositor, killed or stopped (SIGSTOP) while appquit waits on it. Toplevels
// go with their compositor; one that stops answering is not one whose toplevels went: what the
// run saw last counts as still there, and the run ends at its timeout. A compositor stopped
// before the run leaves its windows unknown: a quit run ends 3.
TEST(WaylandGoingAway, EndsTheWait) {
    for (const GoingAwayCase& c : kGoingAwayCases) {
        WaylandSession doomed;
        ASSERT_EQ(driver->startCompositor(&doomed, false), "");
        std::string log = doomed.dir + "/doomed.log";
        // The doomed desktop's own: its socket, and on GNOME its session bus.
        std::vector<std::string> on = {"env", "WAYLAND_DISPLAY=" + doomed.socket};
        on.insert(on.end(), doomed.environment.begin(), doomed.environment.end());
        auto with = [&](std::vector<std::string> argv) {
            argv.insert(argv.begin(), on.begin(), on.end());
            return argv;
        };
        pid_t stubborn = Spawn(with(
            {SAMPLE_WAYLAND_BINARY, "--title", "Doomed", "--on-quit", "ignore", "--log", log}));
        ASSERT_TRUE(WaitUntil([&] {
            return RunProcess(with({APPQUIT_BINARY, "doomed"})).status == 0;
        }));

        GoingAwayCase ending = c;
        if (c.signal == SIGTERM)
            ending.signal = doomed.endSignal;
        std::string errors;
        ProcessResult run = RunAsDesktopGoes(with({APPQUIT_BINARY, "doomed", "Q", c.timeout}), log,
                                             doomed.compositor, ending, &errors);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
        // A desktop gone took its windows with it: it did not stop answering.
        EXPECT_TRUE(c.signal == SIGSTOP || errors.find("stopped answering") == std::string::npos)
            << c.what << ": " << errors;
        if (c.signal == SIGSTOP) {
            // Forced, so that the run does not go on to the suite's X server.
            ProcessResult late = RunWithin(with({"APPQUIT_DESKTOP=" + std::string(driver->lister),
                                                 APPQUIT_BINARY, "doomed", "Q", "1"}),
                                           30000);
            EXPECT_EQ(late.status, 3) << "a compositor that never answers holds windows unknown";
            EXPECT_EQ(late.output, "");
            kill(doomed.compositor, SIGCONT);
        }
        Kill(stubborn);
        StopWaylandSession(&doomed);
    }
}

} // namespace
