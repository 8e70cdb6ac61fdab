// Integration tests on a private headless Wayland compositor, one per run (--desktop=sway|kwin):
// sway offers the wlroots toplevel list, KWin KDE Plasma's window list. The same cases run on
// each: the Wayland layer's operations and the real appquit binary against sample_wayland
// clients, an X client through the compositor's Xwayland, and the choice of desktop with a
// private Xvfb beside it; what only one compositor has comes after them. Every wait here is for
// a condition, with a bound; none races a client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/task_list.h"
#include "tests/support/test_windows.h"
#include "tests/support/wl_session.h"
#include "tests/support/x_session.h"

namespace {

// What the shared cases need to know of a compositor.
struct SessionDriver {
    const char* name;
    std::string (*start)(WaylandSession* session, bool xwayland);
    // The order in which a new client learns of windows opened in turn: sway announces the
    // newest first, KWin the oldest first.
    bool newestFirst;
    // KWin, like Qt's QString::simplified(), makes each run of white space in a title one blank.
    bool simplifiesWhiteSpace;
    bool plasma; // offers KDE Plasma's window list
};

const SessionDriver kDrivers[] = {
    {"sway", StartSway, true, false, false},
    {"kwin", StartKWin, false, true, true},
};

const SessionDriver* driver = &kDrivers[0];
WaylandSession compositor;
XSession xserver; // no window manager: its windows are listed as they are mapped

class WaylandEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        unsetenv("APPQUIT_DESKTOP");
        ASSERT_EQ(StartXSession(&xserver), "");
        ASSERT_EQ(driver->start(&compositor, true), "");
        setenv("WAYLAND_DISPLAY", compositor.socket.c_str(), 1);
        ASSERT_NE(WinInitialize(0), 0u);
    }
    void TearDown() override {
        WinTerminate(1);
        StopWaylandSession(&compositor);
        StopXSession(&xserver);
    }
};

const std::vector<std::string> kAsCompositorUser = {"setpriv", "--reuid=65534", "--regid=65534",
                                                    "--clear-groups"};

class Compositor : public testing::Test {
  protected:
    // Opens sample toplevels and waits until the task list shows listedAs (the title when empty).
    Client Open(const std::string& title, const std::vector<std::string>& flags,
                const std::string& listedAs = "") {
        std::string log = NextLog();
        std::vector<std::string> argv = {SAMPLE_WAYLAND_BINARY, "--title", title, "--log", log};
        argv.insert(argv.end(), flags.begin(), flags.end());
        return Track({Spawn(argv), log}, listedAs.empty() ? title : listedAs);
    }

    // An X client of the compositor's Xwayland.
    Client OpenX(const std::string& title, const std::vector<std::string>& flags) {
        std::string log = NextLog();
        std::vector<std::string> argv = {"env", "DISPLAY=" + compositor.xDisplay};
        if (compositor.xClientsAsCompositorUser)
            argv.insert(argv.end(), kAsCompositorUser.begin(), kAsCompositorUser.end());
        argv.insert(argv.end(), {SAMPLE_WINDOW_BINARY, "--title", title, "--log", log});
        argv.insert(argv.end(), flags.begin(), flags.end());
        return Track({Spawn(argv), log}, title);
    }

    void TearDown() override {
        for (pid_t pid : clients)
            Kill(pid);
        EXPECT_TRUE(WaitUntil([] { return ListedTitles().empty(); }, 60000))
            << "still listed: " << testing::PrintToString(ListedTitles());
    }

    std::vector<pid_t> clients;

  private:
    std::string NextLog() {
        static int opened;
        return compositor.dir + "/client" + std::to_string(++opened) + ".log";
    }
    Client Track(Client client, const std::string& expected) {
        clients.push_back(client.pid);
        logs.push_back(client.log);
        EXPECT_TRUE(WaitUntil([&] { return ListedWindow(expected) != 0; }, 30000))
            << expected << " not among " << testing::PrintToString(ListedTitles());
        return client;
    }
    std::vector<std::string> logs;
};

// Opened in turn, as a new run sees them.
std::vector<std::string> AsARunSees(std::vector<std::string> opened) {
    if (driver->newestFirst)
        std::reverse(opened.begin(), opened.end());
    return opened;
}

TEST_F(Compositor, MatchesInTheCompositorsOrder) {
    Open("Text Editor - a", {});
    Open("Text Editor - b", {});
    Open("Calculator", {});
    EXPECT_EQ(ListedTitles(),
              (std::vector<std::string>{"Text Editor - a", "Text Editor - b", "Calculator"}));
    const struct {
        const char* search;
        int status;
    } cases[] = {{"EDITOR", 0}, {"calc", 0}, {"", 0}, {"nomatch", 2}};
    for (const auto& c : cases) {
        ProcessResult result = Appquit({c.search});
        EXPECT_EQ(result.status, c.status) << c.search;
        EXPECT_EQ(result.output, "") << c.search;
    }
}

// This process, bound since before they opened, saw them open in turn; a run sees them in the
// order the compositor announces existing windows to a new client.
TEST_F(Compositor, SaveIsNotSentQuitIsInListOrder) {
    Client a = Open("Text Editor - a", {});
    Client b = Open("Text Editor - b", {});
    ProcessResult result = Appquit({"text editor", "SQ", "10"});
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (const std::string& title : AsARunSees({"Text Editor - a", "Text Editor - b"}))
        expected += "Sending save command to '" + title + "'\nError on save: 2001\n" +
                    "Sending quit command to '" + title + "'\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(WaitForExit(a.pid, 10000), 0);
    EXPECT_EQ(WaitForExit(b.pid, 10000), 0);
    EXPECT_EQ(ReadFile(a.log), "quit Text Editor - a\n");
    EXPECT_EQ(ReadFile(b.log), "quit Text Editor - b\n");
}

TEST_F(Compositor, WaitSeesToplevelsGoOrNamesThem) {
    Client late = Open("late", {"--on-quit", "300"});
    Client stubborn = Open("stubborn", {"--on-quit", "ignore"});

    ProcessResult gone = Appquit({"LATE", "Q", "10"});
    EXPECT_EQ(gone.output, "Sending quit command to 'late'\n");
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(WaitForExit(late.pid, 10000), 0);

    ProcessResult ignored = Appquit({"stubborn", "Q", "1"});
    EXPECT_EQ(ignored.output, "Sending quit command to 'stubborn'\n"
                              "Timeout on 'stubborn'. Not terminated!\n");
    EXPECT_EQ(ignored.status, 3);

    ProcessResult saved = Appquit({"stubborn", "S"});
    EXPECT_EQ(saved.output, "Sending save command to 'stubborn'\nError on save: 2001\n");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(ReadFile(stubborn.log), "quit stubborn\n") << "the save request sent nothing";
    EXPECT_TRUE(Running(stubborn.pid));
}

// A run without a wait ends right after its last close request: the compositor must still get
// it, although it may drop what a closed connection had not yet delivered.
TEST_F(Compositor, LastRequestBeforeLeavingArrives) {
    Client quick = Open("Quick", {"--count", "5", "--on-quit", "ignore"}, "Quick 5");
    for (int i = 1; i <= 5; ++i) {
        std::string title = "Quick " + std::to_string(i);
        EXPECT_EQ(Appquit({title, "Q", "0"}).output, "Sending quit command to '" + title + "'\n");
        EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(quick.log)).size() == size_t(i); }))
            << title << " never got its request";
    }
}

TEST_F(Compositor, TitlesAreCutAtACharacterAndPrintedSafely) {
    const std::string a62(62, 'a');
    const struct {
        std::string title, listed;
    } cases[] = {
        {std::string(63, 'M'), std::string(63, 'M')},
        {std::string(64, 'N'), std::string(63, 'N')},
        {std::string(100, 'L'), std::string(63, 'L')},
        {a62 + "\xC3\xA9 more", a62},
        {"Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x9C\x93",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x9C\x93"},
    };
    for (const auto& c : cases)
        Open(c.title, {}, c.listed);
    EXPECT_EQ(Appquit({"gr\xC3\xB6\xC3\x9F"
                       "E"})
                  .status,
              0);
    EXPECT_EQ(Appquit({a62 + "\xC3\xA9"}).status, 2) << "the cut character is gone";

    const char* blank = driver->simplifiesWhiteSpace ? " " : "\n";
    Open("bell\x07 \x1b]0;owned\x07 doc\nx", {"--on-quit", "ignore"},
         std::string("bell\x07 \x1b]0;owned\x07 doc") + blank + "x");
    ProcessResult result = Appquit({"doc", "Q", "0"});
    EXPECT_EQ(result.output, std::string("Sending quit command to 'bell? ?]0;owned? doc") +
                                 (driver->simplifiesWhiteSpace ? " " : "?") + "x'\n");
}

// The toplevel is in the snapshot, then closes before the request is posted.
TEST_F(Compositor, ClosedToplevelIsAnInvalidHandle) {
    Client client = Open("Vanishing", {});
    HWND hwnd = ListedWindow("Vanishing");
    Kill(client.pid);
    EXPECT_TRUE(WaitUntil([] { return Appquit({"vanishing"}).status == 2; }));
    WinPostMsg(hwnd, WM_QUIT, 0, 0);
    ERRORID error = WinGetLastError(1);
    EXPECT_EQ(error & 0xFFFF, ERR_INVALID_HWND);
    EXPECT_NE(error >> 16, 0u);
    WinPostMsg(hwnd, WM_SAVEAPPLICATION, 0, 0);
    EXPECT_EQ(WinGetLastError(1) & 0xFFFF, ERR_NOT_ACCEPTED);
}

// This process sees Doc 1 to Doc 319; a run sees them as the compositor announces them: on sway
// Doc 400 down to Doc 82.
TEST_F(Compositor, OnlyTheFirst319ToplevelsAreAddressed) {
    Client many = Open("Doc", {"--count", "400", "--on-quit", "ignore"}, "Doc 319");
    const char* lastListed = driver->newestFirst ? "doc 400" : "doc 319";
    ASSERT_TRUE(WaitUntil([&] { return Appquit({lastListed}).status == 0; }, 30000));
    ProcessResult result = Appquit({"doc", "Q", "0"});
    std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 319u);
    EXPECT_EQ(lines.front(), std::string("Sending quit command to '") +
                                 (driver->newestFirst ? "Doc 400'" : "Doc 1'"));
    EXPECT_EQ(lines.back(), std::string("Sending quit command to '") +
                                (driver->newestFirst ? "Doc 82'" : "Doc 319'"));
    EXPECT_EQ(ReceivedRequests(many.log, lines.size()), SentRequests(result.output))
        << "each toplevel asked once, and no other";
}

TEST_F(Compositor, XwaylandWindowsAreListedToo) {
    Client x = OpenX("X Editor", {"--delete", "--save"});
    ProcessResult result = Appquit({"x editor", "Q", "10"});
    EXPECT_EQ(result.output, "Sending quit command to 'X Editor'\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(WaitForExit(x.pid, 10000), 0);
    EXPECT_EQ(ReadFile(x.log), "quit X Editor\n");
}

TEST_F(Compositor, MemoryIsClean) {
    if (!HaveValgrind())
        GTEST_SKIP() << "needs valgrind and a build without sanitizers";
    Open("Doc", {"--count", "20", "--on-quit", "ignore"}, "Doc 20");
    MemcheckResult run = Memcheck({"doc", "SQ", "1"}, compositor.dir + "/memcheck.log");
    EXPECT_EQ(run.status, 3) << run.log;
    EXPECT_TRUE(run.clean) << run.log;
}

// Wayland and X11 side by side: a toplevel only the compositor lists, a window only the Xvfb
// lists.
TEST_F(Compositor, ChoiceOfDesktop) {
    Open("Wayland doc", {});
    pid_t x = Spawn({SAMPLE_WINDOW_BINARY, "--title", "X doc"});
    clients.push_back(x);
    ASSERT_TRUE(WaitUntil([] { return Appquit({"x doc"}, {"APPQUIT_DESKTOP=x11"}).status == 0; }));

    WaylandSession bare;
    ASSERT_EQ(StartBareCompositor(&bare), "");
    const std::string nowhere = "WAYLAND_DISPLAY=" + compositor.dir + "/no-such-socket";
    const char* onlyPlasma = driver->plasma ? "wayland doc" : nullptr;
    const struct {
        const char* what;
        std::vector<std::string> environment;
        const char* listed; // the doc this choice sees; the other must not match
    } cases[] = {
        {"Wayland preferred", {}, "wayland doc"},
        {"forced X11", {"APPQUIT_DESKTOP=x11"}, "x doc"},
        {"forced Wayland", {"APPQUIT_DESKTOP=wayland"}, "wayland doc"},
        {"forced Plasma", {"APPQUIT_DESKTOP=kde"}, onlyPlasma},
        {"unknown value is unset", {"APPQUIT_DESKTOP=gnome"}, "wayland doc"},
        {"no WAYLAND_DISPLAY", {"-u", "WAYLAND_DISPLAY"}, "x doc"},
        {"WAYLAND_DISPLAY names nothing", {nowhere}, "x doc"},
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
    StopWaylandSession(&bare);
}

// What only KDE Plasma's list has: KWin grants it to the programs that desktop entries name, and
// it carries each window's taskbar state and process.
class Plasma : public Compositor {
  protected:
    void SetUp() override {
        if (!driver->plasma)
            GTEST_SKIP() << "KDE Plasma's window list only";
    }
};

// A copy of appquit that no desktop entry names goes on with X11, and in a Plasma session says
// on standard error how to get the grant; standard output and statuses are as they would be.
TEST_F(Plasma, OnlyAProgramAnEntryNamesGetsTheList) {
    Open("Wayland doc", {});
    pid_t x = Spawn({SAMPLE_WINDOW_BINARY, "--title", "X doc"});
    clients.push_back(x);
    ASSERT_TRUE(WaitUntil([] { return Appquit({"x doc"}, {"APPQUIT_DESKTOP=x11"}).status == 0; }));
    const std::string copy = compositor.dir + "/appquit", errors = compositor.dir + "/errors";
    ASSERT_EQ(RunProcess({"cp", APPQUIT_BINARY, copy}).status, 0);
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> environment;
        const char* listed; // the doc this run sees; the other must not match
        bool told;
    } cases[] = {
        {"granted", APPQUIT_BINARY, {"XDG_CURRENT_DESKTOP=KDE"}, "wayland doc", false},
        {"not granted", copy, {"XDG_CURRENT_DESKTOP=KDE"}, "x doc", true},
        {"not granted, one of several", copy, {"XDG_CURRENT_DESKTOP=Example:KDE"}, "x doc", true},
        {"not granted, not Plasma", copy, {"XDG_CURRENT_DESKTOP=Example"}, "x doc", false},
        {"not granted, forced",
         copy,
         {"XDG_CURRENT_DESKTOP=KDE", "APPQUIT_DESKTOP=kde"},
         nullptr,
         true},
    };
    for (const auto& c : cases) {
        for (const char* doc : {"wayland doc", "x doc"}) {
            std::vector<std::string> argv = {"env"};
            argv.insert(argv.end(), c.environment.begin(), c.environment.end());
            argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" 2>" + errors, c.program, doc});
            ProcessResult result = RunProcess(argv);
            bool seen = c.listed && std::string(c.listed) == doc;
            EXPECT_EQ(result.status, seen ? 0 : 2) << c.what << ": " << doc;
            EXPECT_EQ(result.output, "") << c.what << ": " << doc;
            std::string told = ReadFile(errors);
            if (c.told) {
                EXPECT_EQ(Lines(told).size(), 1u) << c.what << ": " << told;
                EXPECT_NE(told.find(copy + ":"), std::string::npos) << c.what << ": " << told;
            } else {
                EXPECT_EQ(told, "") << c.what;
            }
        }
    }
}

// X windows through KWin's Xwayland, by the state KWin gives them.
TEST_F(Plasma, OnlyWhatATaskbarShows) {
    const struct {
        const char* title;
        const char* property;
        std::vector<const char*> values;
        bool closeable;
        bool listed;
    } cases[] = {
        {"Panel", "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"}, true, false},
        {"Skipped doc", "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"}, true, false},
        {"Fixed doc", nullptr, {}, false, false},
        {"Dialog doc", "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"}, true, true},
        {"Plain doc", nullptr, {}, true, true},
    };
    TestWindows windows(compositor.xDisplay.c_str());
    std::vector<std::string> expected = {"Last doc"};
    for (const auto& c : cases) {
        windows.Map(c.title, c.property, c.values, c.closeable);
        if (c.listed)
            expected.push_back(c.title);
    }
    windows.Map("Last doc");
    for (const std::string& title : expected)
        ASSERT_TRUE(WaitUntil([&] { return ListedWindow(title) != 0; }, 30000)) << title;
    std::vector<std::string> titles = ListedTitles();
    std::sort(titles.begin(), titles.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);
    std::vector<std::string> asked;
    for (const std::string& title : expected)
        asked.push_back("quit " + title);
    EXPECT_EQ(SentRequests(Appquit({"", "Q", "0"}).output), asked);
}

// A terminal whose title holds the search runs appquit itself: KWin names the terminal's
// process, an ancestor of the run, and the terminal is left alone; the editor is asked.
TEST_F(Plasma, NeverTheTerminalThatRunsTheSearch) {
    Client editor = Open("Text Editor - mine", {});
    const std::string go = compositor.dir + "/go", out = compositor.dir + "/terminal.out";
    const std::string script = "for i in $(seq 600); do [ -e " + go +
                               " ] && break; sleep 0.05; done; " + APPQUIT_BINARY +
                               " 'text editor' Q 10 >" + out + "; echo status $? >>" + out;
    Client terminal = Open("Terminal: appquit text editor Q 10",
                           {"--on-quit", "exit", "--run", "sh", "-c", script});
    ASSERT_EQ(RunProcess({"touch", go}).status, 0);
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(out).find("status") != std::string::npos; }, 30000));
    EXPECT_EQ(ReadFile(out), "Sending quit command to 'Text Editor - mine'\nstatus 0\n");
    EXPECT_EQ(WaitForExit(editor.pid, 10000), 0);
    EXPECT_TRUE(Running(terminal.pid));
}

// A second, private compositor, killed or stopped (SIGSTOP) while appquit waits on it. Toplevels
// go with their compositor; one that stops answering is not one whose toplevels went: what the
// run saw last counts as still there, and the run ends at its timeout. A compositor stopped
// before the run is none.
TEST(CompositorGoingAway, EndsTheWait) {
    for (const GoingAwayCase& c : kGoingAwayCases) {
        WaylandSession doomed;
        ASSERT_EQ(driver->start(&doomed, false), "");
        std::string log = doomed.dir + "/doomed.log";
        std::string display = "WAYLAND_DISPLAY=" + doomed.socket;
        pid_t stubborn = Spawn({"env", display, SAMPLE_WAYLAND_BINARY, "--title", "Doomed",
                                "--on-quit", "ignore", "--log", log});
        ASSERT_TRUE(WaitUntil([&] { return Appquit({"doomed"}, {display}).status == 0; }));

        ProcessResult run = RunAsDesktopGoes(
            {"env", display, APPQUIT_BINARY, "doomed", "Q", c.timeout}, log, doomed.compositor, c);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
        if (c.signal == SIGSTOP) {
            // Forced, so that the run does not go on to the suite's X server.
            ProcessResult late = RunWithin(
                {"env", display, "APPQUIT_DESKTOP=wayland", APPQUIT_BINARY, "doomed", "Q", "1"},
                30000);
            EXPECT_EQ(late.status, 2) << "a compositor that never answers is none";
            EXPECT_EQ(late.output, "");
            kill(doomed.compositor, SIGCONT);
        }
        Kill(stubborn);
        StopWaylandSession(&doomed);
    }
}

} // namespace

int main(int argc, char** argv) {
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
            std::fprintf(stderr, "unknown %s: sway or kwin\n", argv[i]);
            return 2;
        }
    }
    testing::AddGlobalTestEnvironment(new WaylandEnvironment);
    return RUN_ALL_TESTS();
}
