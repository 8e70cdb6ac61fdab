// Integration tests on a private headless sway: the Wayland layer's operations and the real
// appquit binary against sample_wayland clients, and the choice between Wayland and X11 with a
// private Xvfb beside it. Every wait here is for a condition, with a bound; none races a client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/task_list.h"
#include "tests/support/wl_session.h"
#include "tests/support/x_session.h"

namespace {

WaylandSession sway;
XSession xserver; // no window manager: its windows are listed as they are mapped

class WaylandEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        unsetenv("APPQUIT_DESKTOP");
        ASSERT_EQ(StartXSession(&xserver), "");
        ASSERT_EQ(StartSway(&sway, true), "");
        setenv("WAYLAND_DISPLAY", sway.socket.c_str(), 1);
        ASSERT_NE(WinInitialize(0), 0u);
    }
    void TearDown() override {
        WinTerminate(1);
        StopWaylandSession(&sway);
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

    // An X client of sway's Xwayland, which takes clients of its own user only.
    Client OpenX(const std::string& title, const std::vector<std::string>& flags) {
        std::string log = NextLog();
        std::vector<std::string> argv = {"env", "DISPLAY=" + sway.xDisplay};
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
        return sway.dir + "/client" + std::to_string(++opened) + ".log";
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

// sway announces the toplevels that exist when a client binds newest first: that is the order a
// run sees, while this process, bound since before they opened, saw them open in turn.
TEST_F(Compositor, SaveIsNotSentQuitIsInListOrder) {
    Client a = Open("Text Editor - a", {});
    Client b = Open("Text Editor - b", {});
    ProcessResult result = Appquit({"text editor", "SQ", "10"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Sending save command to 'Text Editor - b'\nError on save: 2001\n"
                             "Sending quit command to 'Text Editor - b'\n"
                             "Sending save command to 'Text Editor - a'\nError on save: 2001\n"
                             "Sending quit command to 'Text Editor - a'\n");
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

    Open("bell\x07 \x1b]0;owned\x07 doc\nx", {"--on-quit", "ignore"});
    ProcessResult result = Appquit({"doc", "Q", "0"});
    EXPECT_EQ(result.output, "Sending quit command to 'bell? ?]0;owned? doc?x'\n");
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

// A run sees the newest first, Doc 400 down to Doc 82; this process sees Doc 1 to Doc 319.
TEST_F(Compositor, OnlyTheFirst319ToplevelsAreAddressed) {
    Client many = Open("Doc", {"--count", "400", "--on-quit", "ignore"}, "Doc 319");
    ASSERT_TRUE(WaitUntil([] { return Appquit({"doc 400"}).status == 0; }));
    ProcessResult result = Appquit({"doc", "Q", "0"});
    std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 319u);
    EXPECT_EQ(lines.front(), "Sending quit command to 'Doc 400'");
    EXPECT_EQ(lines.back(), "Sending quit command to 'Doc 82'");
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
    MemcheckResult run = Memcheck({"doc", "SQ", "1"}, sway.dir + "/memcheck.log");
    EXPECT_EQ(run.status, 3) << run.log;
    EXPECT_TRUE(run.clean) << run.log;
}

// Wayland and X11 side by side: a toplevel only sway lists, a window only the Xvfb lists.
TEST_F(Compositor, ChoiceOfDesktop) {
    Open("Wayland doc", {});
    pid_t x = Spawn({SAMPLE_WINDOW_BINARY, "--title", "X doc"});
    clients.push_back(x);
    ASSERT_TRUE(WaitUntil([] { return Appquit({"x doc"}, {"APPQUIT_DESKTOP=x11"}).status == 0; }));

    WaylandSession bare;
    ASSERT_EQ(StartBareCompositor(&bare), "");
    const std::string nowhere = "WAYLAND_DISPLAY=" + sway.dir + "/no-such-socket";
    const struct {
        const char* what;
        std::vector<std::string> environment;
        const char* listed; // the doc this choice sees; the other must not match
    } cases[] = {
        {"Wayland preferred", {}, "wayland doc"},
        {"forced X11", {"APPQUIT_DESKTOP=x11"}, "x doc"},
        {"forced Wayland", {"APPQUIT_DESKTOP=wayland"}, "wayland doc"},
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

// A second, private sway, killed or stopped (SIGSTOP) while appquit waits on it. Toplevels go with
// their compositor; one that stops answering is not one whose toplevels went: what the run saw
// last counts as still there, and the run ends at its timeout. A compositor stopped before the
// run is none.
TEST(CompositorGoingAway, EndsTheWait) {
    for (const GoingAwayCase& c : kGoingAwayCases) {
        WaylandSession doomed;
        ASSERT_EQ(StartSway(&doomed, false), "");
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
    testing::AddGlobalTestEnvironment(new WaylandEnvironment);
    return RUN_ALL_TESTS();
}
