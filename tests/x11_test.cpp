// Integration tests on a private Xvfb, run with openbox (an EWMH window manager), with twm (a
// reparenting ICCCM one), with mwm (an ICCCM one that nests clients deeper in their frames) and
// with no window manager (--wm=openbox|twm|mwm|none): the X11 layer's operations and the real
// appquit binary against sample_window clients. Every wait here is for a condition, with a bound;
// none races a client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/task_list.h"
#include "tests/support/test_windows.h"
#include "tests/support/x_session.h"

namespace {

std::string windowManager = "openbox"; // empty for none
XSession session;

class XEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // A Wayland session around the tests must not take the runs away from the private X.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("APPQUIT_DESKTOP");
        session.windowManagerName = windowManager;
        std::string error = StartXSession(&session);
        ASSERT_EQ(error, "");
        ASSERT_NE(WinInitialize(0), 0u);
    }
    void TearDown() override {
        WinTerminate(1);
        StopXSession(&session);
    }
};

class Desktop : public testing::Test {
  protected:
    // Opens a sample window and waits until the task list shows it as listed.
    Client Open(const std::string& title, const std::vector<std::string>& flags,
                const std::string& listedAs = "") {
        static int opened;
        std::string log = session.dir + "/window" + std::to_string(++opened) + ".log";
        std::vector<std::string> argv = {SAMPLE_WINDOW_BINARY, "--title", title, "--log", log};
        argv.insert(argv.end(), flags.begin(), flags.end());
        Client client{Spawn(argv), log};
        clients.push_back(client.pid);
        const std::string& expected = listedAs.empty() ? title : listedAs;
        EXPECT_TRUE(WaitUntil([&] { return ListedWindow(expected) != 0; }, 30000))
            << expected << " not among " << testing::PrintToString(ListedTitles());
        return client;
    }

    void TearDown() override {
        for (pid_t pid : clients)
            Kill(pid);
        EXPECT_TRUE(WaitUntil([] { return ListedTitles().empty(); }, 60000))
            << "still listed: " << testing::PrintToString(ListedTitles());
    }

    std::vector<pid_t> clients;
};

struct TitleCase {
    std::string property; // the bytes the window sets
    const char* encoding;
    std::string listed; // the UTF-8 title the task list shows
};

TEST_F(Desktop, TitlesInEveryEncoding) {
    const std::string a62(62, 'a');
    const TitleCase cases[] = {
        {"Text Editor - notes", "net", "Text Editor - notes"},
        {"\xD0\x93\xD1\x80\xD0\xB0\xD0\xBC \xE2\x9C\x93", "net",
         "\xD0\x93\xD1\x80\xD0\xB0\xD0\xBC \xE2\x9C\x93"},
        {"Caf\xE9 cr\xE8me", "latin1", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"Stra\xC3\x9F"
         "e",
         "utf8",
         "Stra\xC3\x9F"
         "e"},
        {"Voil\xE0 \x1b%G\xE2\x9C\x93\x1b%@", "compound", "Voil\xC3\xA0 \xE2\x9C\x93"},
        {"Kyr \x1b-L\xC1\xC2", "compound", "Kyr \xC1\xC2"},
        {std::string(1000, 'L'), "net", std::string(63, 'L')},
        {std::string(63, 'M'), "net", std::string(63, 'M')},
        {a62 + "\xC3\xA9", "net", a62},
        {"bad \xFF\xFE utf-8", "net", "bad \xFF\xFE utf-8"},
        {"%s%n%x", "latin1", "%s%n%x"},
    };
    std::vector<std::string> expected;
    for (const TitleCase& c : cases) {
        Open(c.property, {"--encoding", c.encoding}, c.listed);
        expected.push_back(c.listed);
    }
    std::vector<std::string> titles = ListedTitles();
    std::sort(titles.begin(), titles.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);

    ProcessResult matched = Appquit({"EDITOR"});
    EXPECT_EQ(matched.status, 0);
    EXPECT_EQ(matched.output, "");
    ProcessResult unmatched = Appquit({"nomatch"});
    EXPECT_EQ(unmatched.status, 2);
    EXPECT_EQ(unmatched.output, "");
    EXPECT_EQ(Appquit({"caf\xC3\xA9 CR\xC3\xA8me"}).status, 0);
    EXPECT_EQ(Appquit({"voil\xC3\xA0"}).status, 0);
    EXPECT_EQ(Appquit({"%S%N"}).status, 0);
}

TEST_F(Desktop, NoReachableDisplayReadsAsNoMatch) {
    Open("Text Editor", {});
    const std::vector<std::vector<std::string>> commands = {
        {"env", "DISPLAY=:65000", APPQUIT_BINARY, "editor", "Q", "1"},
        {"env", "DISPLAY=nonexistent.invalid:0", APPQUIT_BINARY, "editor"},
        {"env", "-u", "DISPLAY", APPQUIT_BINARY, "editor", "SQ"},
    };
    for (const auto& command : commands) {
        ProcessResult result = RunProcess(command);
        EXPECT_EQ(result.status, 2) << command[1];
        EXPECT_EQ(result.output, "") << command[1];
    }
    ProcessResult syntax = Appquit({});
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.output, std::string("Syntax: ") + APPQUIT_BINARY +
                                 " <Search string> [ [SQ|S|Q] [<timeout sec. (def. 60)>]]\n");
}

TEST_F(Desktop, SaveThenQuitReachEachWindowInListOrder) {
    Client a = Open("Text Editor - a", {"--delete", "--save", "--on-quit", "exit"});
    Client b = Open("Text Editor - b", {"--delete", "--save", "--on-quit", "exit"});
    ProcessResult result = Appquit({"text editor", "SQ", "0"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Sending save command to 'Text Editor - a'\n"
                             "Sending quit command to 'Text Editor - a'\n"
                             "Sending save command to 'Text Editor - b'\n"
                             "Sending quit command to 'Text Editor - b'\n");
    EXPECT_EQ(WaitForExit(a.pid, 10000), 0);
    EXPECT_EQ(WaitForExit(b.pid, 10000), 0);
    EXPECT_EQ(ReadFile(a.log), "save Text Editor - a\nquit Text Editor - a\n");
    EXPECT_EQ(ReadFile(b.log), "save Text Editor - b\nquit Text Editor - b\n");
}

// A client reads its requests in order, so once it has logged the quit request that followed,
// any save request sent before it would have been logged too.
TEST_F(Desktop, RequestsGoOnlyToWindowsThatListThem) {
    Client deaf = Open("Notes", {"--delete", "--on-quit", "ignore"});
    ProcessResult save = Appquit({"notes", "S"});
    EXPECT_EQ(save.status, 0);
    EXPECT_EQ(save.output, "Sending save command to 'Notes'\nError on save: 2001\n");
    EXPECT_EQ(Appquit({"notes", "Q", "0"}).status, 0);
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(deaf.log).empty(); }));
    EXPECT_EQ(ReadFile(deaf.log), "quit Notes\n");
    EXPECT_TRUE(Running(deaf.pid));
}

TEST_F(Desktop, PrintedTitlesCannotReachTheTerminal) {
    Open("bell\x07 \x1b]0;owned\x07 doc\nx", {"--delete", "--on-quit", "ignore"});
    ProcessResult result = Appquit({"doc", "Q", "0"});
    EXPECT_EQ(result.output, "Sending quit command to 'bell? ?]0;owned? doc?x'\n");
}

TEST_F(Desktop, XtermSurvivesASaveRequest) {
    pid_t xterm = Spawn({"xterm", "-T", "term", "-e", "sleep", "600"});
    clients.push_back(xterm);
    ASSERT_TRUE(WaitUntil([] { return ListedWindow("term") != 0; }));
    ProcessResult save = Appquit({"term", "S"});
    EXPECT_EQ(save.output, "Sending save command to 'term'\nError on save: 2001\n");
    EXPECT_TRUE(Running(xterm));
    // The close request it does list ends it.
    ProcessResult quit = Appquit({"term", "Q", "10"});
    EXPECT_EQ(quit.output, "Sending quit command to 'term'\n");
    EXPECT_EQ(quit.status, 0);
}

TEST_F(Desktop, WaitSeesWindowsGoOrNamesThem) {
    Client late = Open("late", {"--delete", "--on-quit", "300"});
    Open("stubborn", {"--delete", "--on-quit", "ignore"});
    Open("deaf", {});

    ProcessResult gone = Appquit({"LATE", "Q", "10"});
    EXPECT_EQ(gone.output, "Sending quit command to 'late'\n");
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(WaitForExit(late.pid, 10000), 0);

    ProcessResult ignored = Appquit({"stubborn", "Q", "1"});
    EXPECT_EQ(ignored.output, "Sending quit command to 'stubborn'\n"
                              "Timeout on 'stubborn'. Not terminated!\n");
    EXPECT_EQ(ignored.status, 3);

    ProcessResult refused = Appquit({"deaf", "q", "1"});
    EXPECT_EQ(refused.output, "Sending quit command to 'deaf'\n"
                              "Error on quit: 2001\n"
                              "Timeout on 'deaf'. Not terminated!\n");
    EXPECT_EQ(refused.status, 3);
}

TEST_F(Desktop, OnlyWhatATaskbarShows) {
    const char* const type = "_NET_WM_WINDOW_TYPE";
    const struct {
        const char* title;
        const char* property;
        std::vector<const char*> values;
        bool listed;
    } cases[] = {
        {"Desktop icons", type, {"_NET_WM_WINDOW_TYPE_DESKTOP"}, false},
        {"Panel", type, {"_NET_WM_WINDOW_TYPE_DOCK"}, false},
        {"Tool bar", type, {"_NET_WM_WINDOW_TYPE_TOOLBAR"}, false},
        {"Torn-off menu", type, {"_NET_WM_WINDOW_TYPE_MENU"}, false},
        {"Splash", type, {"_NET_WM_WINDOW_TYPE_SPLASH"}, false},
        {"Skipped doc", "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"}, false},
        {"Dialog doc", type, {"_NET_WM_WINDOW_TYPE_DIALOG"}, true},
        {"Utility doc", type, {"_NET_WM_WINDOW_TYPE_UTILITY"}, true},
        {"Typed doc", type, {"_EXAMPLE_WINDOW_TYPE_OWN", "_NET_WM_WINDOW_TYPE_NORMAL"}, true},
        {"Own-typed doc", type, {"_EXAMPLE_WINDOW_TYPE_OWN"}, true},
        {"Plain doc", nullptr, {}, true},
    };
    TestWindows windows;
    std::vector<std::string> expected = {"Last doc"};
    for (const auto& c : cases) {
        windows.Map(c.title, c.property, c.values);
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
    EXPECT_EQ(Appquit({"desktop"}).status, 2);
}

// A client hides a window by withdrawing it; a minimised (iconic) one is still running.
TEST_F(Desktop, WithdrawnWindowsAreNotRunning) {
    TestWindows windows;
    xcb_window_t dialog = windows.Map("Find dialog");
    xcb_window_t minimised = windows.Map("Minimised doc");
    for (const char* title : {"Find dialog", "Minimised doc"})
        ASSERT_TRUE(WaitUntil([&] { return ListedWindow(title) != 0; }, 30000)) << title;

    windows.Withdraw(dialog);
    // Under twm a withdrawn window keeps WM_STATE (withdrawn) for good: listing it would not end.
    EXPECT_TRUE(WaitUntil([] { return ListedWindow("Find dialog") == 0; }))
        << testing::PrintToString(ListedTitles());
    EXPECT_EQ(Appquit({"find dialog", "Q", "1"}).status, 2);

    if (!windowManager.empty()) {
        windows.Iconify(minimised);
        EXPECT_TRUE(WaitUntil([&] { return windows.WmState(minimised) == 3; }));
        EXPECT_NE(ListedWindow("Minimised doc"), 0u);
    }
}

// Tells a sample_window --run to run its command now.
void AskToRun(xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Intern(c, "APPQUIT_TEST_RUN");
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    Sync(c);
    xcb_disconnect(c);
}

// A terminal whose title holds the search runs appquit itself: the terminal is found by the
// window appquit runs in (WINDOWID) or by its process, and left alone; the editor is asked.
TEST_F(Desktop, NeverTheTerminalThatRunsTheSearch) {
    const struct {
        const char* how;
        const char* flag;
    } cases[] = {{"by process", "--pid"}, {"by WINDOWID", "--windowid"}};
    for (const auto& c : cases) {
        Client editor =
            Open(std::string("Text Editor - ") + c.how, {"--delete", "--on-quit", "exit"});
        std::string terminalTitle = std::string("Terminal ") + c.how + ": appquit text editor Q 10";
        Client terminal = Open(terminalTitle, {"--delete", "--on-quit", "exit", c.flag, "--run",
                                               APPQUIT_BINARY, "text editor", "Q", "10"});
        AskToRun(ListedWindow(terminalTitle));
        EXPECT_TRUE(WaitUntil(
            [&] { return ReadFile(terminal.log).find("status") != std::string::npos; }, 30000));
        EXPECT_EQ(ReadFile(terminal.log),
                  std::string("out Sending quit command to 'Text Editor - ") + c.how +
                      "'\nstatus 0\n")
            << c.how;
        EXPECT_EQ(WaitForExit(editor.pid, 10000), 0) << c.how;
        EXPECT_TRUE(Running(terminal.pid)) << c.how;
        Kill(terminal.pid);
    }
}

// The same with a real xterm, whose shell waits for a file before it runs appquit, so that the
// xterm is surely listed by then.
TEST_F(Desktop, XtermRunningTheSearchIsLeftAlone) {
    pid_t other = Spawn({"xterm", "-T", "other term", "-e", "sleep", "600"});
    clients.push_back(other);
    ASSERT_TRUE(WaitUntil([] { return ListedWindow("other term") != 0; }));
    std::string go = session.dir + "/go", out = session.dir + "/xterm.out";
    std::string script = "for i in $(seq 600); do [ -e " + go + " ] && break; sleep 0.05; done; " +
                         APPQUIT_BINARY + " term Q 10 >" + out + "; echo status $? >>" + out +
                         "; sleep 600";
    pid_t own = Spawn({"xterm", "-T", "appquit term Q 10", "-e", "sh", "-c", script});
    clients.push_back(own);
    ASSERT_TRUE(WaitUntil([] { return ListedWindow("appquit term Q 10") != 0; }));
    ASSERT_EQ(RunProcess({"touch", go}).status, 0);
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(out).find("status") != std::string::npos; }, 30000));
    EXPECT_EQ(ReadFile(out), "Sending quit command to 'other term'\nstatus 0\n");
    EXPECT_EQ(WaitForExit(other, 10000), 0);
    EXPECT_TRUE(Running(own));
}

// Each line reaches a pipe as it is printed: a run stopped during its wait has said which
// windows it asked.
TEST_F(Desktop, LinesSurviveASignalDuringTheWait) {
    Client stubborn = Open("Stubborn", {"--delete", "--on-quit", "ignore"});
    int asked = 0;
    for (int signal : {SIGINT, SIGTERM}) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        pid_t run = SpawnWithOutput({APPQUIT_BINARY, "stubborn", "Q", "60"}, fds[1]);
        close(fds[1]);
        ++asked;
        EXPECT_TRUE(
            WaitUntil([&] { return Lines(ReadFile(stubborn.log)).size() == size_t(asked); }));
        kill(run, signal);
        EXPECT_EQ(WaitForExit(run, 10000), 128 + signal);
        EXPECT_EQ(ReadAll(fds[0]), "Sending quit command to 'Stubborn'\n") << signal;
        close(fds[0]);
    }
}

class PostTo : public Desktop {};

TEST_F(PostTo, ListedWindowTakesTheRequest) {
    Client client = Open("Listed", {"--delete", "--save", "--on-quit", "ignore"});
    HWND hwnd = ListedWindow("Listed");
    WinPostMsg(hwnd, WM_SAVEAPPLICATION, 0, 0);
    EXPECT_EQ(WinGetLastError(1), 0u);
    WinPostMsg(hwnd, WM_QUIT, 0, 0);
    EXPECT_EQ(WinGetLastError(1), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(client.log).find("quit") != std::string::npos; }));
    EXPECT_EQ(ReadFile(client.log), "save Listed\nquit Listed\n");
}

TEST_F(PostTo, WindowWithoutTheProtocolGetsNothing) {
    Client client = Open("Unlisted", {"--delete", "--on-quit", "ignore"});
    HWND hwnd = ListedWindow("Unlisted");
    WinPostMsg(hwnd, WM_SAVEAPPLICATION, 0, 0);
    ERRORID error = WinGetLastError(1);
    EXPECT_EQ(error & 0xFFFF, ERR_NOT_ACCEPTED);
    EXPECT_NE(error >> 16, 0u);
    EXPECT_EQ(WinGetLastError(1), 0u) << "reading the outcome resets it";
    WinPostMsg(hwnd, WM_QUIT, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(client.log).empty(); }));
    EXPECT_EQ(ReadFile(client.log), "quit Unlisted\n");
}

// The window is in the snapshot, then goes before the request is posted.
TEST_F(PostTo, VanishedWindowIsAnInvalidHandle) {
    Client client = Open("Vanishing", {"--delete", "--save"});
    HWND hwnd = ListedWindow("Vanishing");
    Kill(client.pid);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    EXPECT_TRUE(WaitUntil([&] {
        xcb_generic_error_t* error = nullptr;
        std::free(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, hwnd), &error));
        bool gone = error != nullptr;
        std::free(error);
        return gone;
    }));
    xcb_disconnect(c);
    for (MSG msg : {WM_SAVEAPPLICATION, WM_QUIT}) {
        WinPostMsg(hwnd, msg, 0, 0);
        ERRORID error = WinGetLastError(1);
        EXPECT_EQ(error & 0xFFFF, ERR_INVALID_HWND);
        EXPECT_NE(error >> 16, 0u);
    }
}

// The highest heap size massif saw during a run.
long PeakHeap(const std::vector<std::string>& args) {
    std::string out = session.dir + "/massif.out";
    std::vector<std::string> argv = {"valgrind", "--tool=massif", "--massif-out-file=" + out,
                                     APPQUIT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    RunProcess(argv);
    std::string text = ReadFile(out);
    long peak = 0;
    for (size_t at = 0; (at = text.find("mem_heap_B=", at)) != std::string::npos; ++at)
        peak = std::max(peak, std::atol(text.c_str() + at + 11));
    return peak;
}

TEST_F(Desktop, MemoryIsCleanAndDoesNotGrowWithPolls) {
    if (!HaveValgrind() || windowManager != "openbox")
        GTEST_SKIP() << "needs valgrind and a build without sanitizers; runs with openbox only";
    Open("Doc", {"--count", "20", "--delete", "--save", "--on-quit", "ignore"}, "Doc 20");
    MemcheckResult run = Memcheck({"doc", "SQ", "1"}, session.dir + "/memcheck.log");
    EXPECT_EQ(run.status, 3) << run.log;
    EXPECT_TRUE(run.clean) << run.log;
    // Every reply is freed as soon as it is read: eight passes need no more than two.
    long twoPasses = PeakHeap({"doc", "Q", "1"});
    long eightPasses = PeakHeap({"doc", "Q", "4"});
    EXPECT_GT(twoPasses, 0);
    EXPECT_LT(eightPasses, twoPasses + twoPasses / 10);
}

// Plays a window manager on its own connection: publishes a check window and a client list of
// its choosing, and can exit, leaving its root properties behind as a crashed one would.
class FakeManager {
  public:
    FakeManager() {
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        checkAtom = Intern(c, "_NET_SUPPORTING_WM_CHECK");
        listAtom = Intern(c, "_NET_CLIENT_LIST");
        check = NewWindow("", false);
    }
    ~FakeManager() {
        xcb_delete_property(c, root, checkAtom);
        xcb_delete_property(c, root, listAtom);
        Sync(c);
        xcb_disconnect(c);
    }
    xcb_window_t NewWindow(const std::string& title, bool mapped) {
        xcb_window_t window = xcb_generate_id(c);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (!title.empty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                                8, title.size(), title.c_str());
        if (mapped)
            xcb_map_window(c, window);
        Sync(c);
        return window;
    }
    void Destroy(xcb_window_t window) {
        xcb_destroy_window(c, window);
        Sync(c);
    }
    void Publish(const std::vector<xcb_window_t>& clients, xcb_window_t named = 0) {
        xcb_window_t self = named ? named : check;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, checkAtom, XCB_ATOM_WINDOW, 32, 1,
                            &self);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, checkAtom, XCB_ATOM_WINDOW, 32, 1,
                            &check);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, listAtom, XCB_ATOM_WINDOW, 32,
                            clients.size(), clients.data());
        Sync(c);
    }
    void Exit() { Destroy(check); }
    // Takes the root's SubstructureRedirect, as every window manager does.
    bool RedirectRoot() {
        uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
        std::free(error);
        return !error;
    }
    void MarkManaged(xcb_window_t window) {
        uint32_t state[2] = {1, 0}; // NormalState, no icon
        xcb_atom_t stateAtom = Intern(c, "WM_STATE");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, stateAtom, stateAtom, 32, 2, state);
        Sync(c);
    }

  private:
    xcb_connection_t* c;
    xcb_window_t root, check;
    xcb_atom_t checkAtom, listAtom;
};

class WithoutEwmhManager : public Desktop {
  protected:
    void SetUp() override {
        if (windowManager == "openbox")
            GTEST_SKIP() << "a real EWMH window manager owns the client list";
    }
};

TEST_F(WithoutEwmhManager, WindowsGoneBeforeTheirTitlesAreLeftOut) {
    FakeManager manager;
    xcb_window_t gone = manager.NewWindow("Gone doc", true);
    xcb_window_t untitled = manager.NewWindow("", true);
    Open("Real doc", {});
    HWND real = ListedWindow("Real doc");
    manager.Destroy(gone);
    manager.Publish({gone, untitled, real});

    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"", "Real doc"}));
    ProcessResult result = Appquit({"", "S"});
    EXPECT_EQ(result.output, "Sending save command to ''\nError on save: 2001\n"
                             "Sending save command to 'Real doc'\nError on save: 2001\n");
    EXPECT_EQ(result.status, 0);
}

// Without an EWMH window manager. While a window manager runs, a mapped top-level window without
// WM_STATE is no client: twm leaves such a frame behind when a client goes while it is still
// managing it. With none, what is shown counts, and so does a window that a window manager
// managed and left unmapped on its way out (twm does, at times).
TEST_F(WithoutEwmhManager, WhichTopLevelWindowsCount) {
    if (!windowManager.empty())
        GTEST_SKIP() << "plays the window manager itself";
    FakeManager manager;
    manager.MarkManaged(manager.NewWindow("Left over", false));
    manager.NewWindow("Hidden", false);
    manager.NewWindow("Shown", true);
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"Left over", "Shown"}));

    ASSERT_TRUE(manager.RedirectRoot());
    manager.NewWindow("", true);
    EXPECT_EQ(ListedTitles(), std::vector<std::string>{"Left over"});
    EXPECT_EQ(Appquit({"shown"}).status, 2);
}

TEST_F(WithoutEwmhManager, StaleClientListIsNotTrusted) {
    FakeManager manager;
    xcb_window_t unmapped = manager.NewWindow("Stale entry", false);
    manager.Publish({unmapped});
    EXPECT_EQ(Appquit({"stale"}).status, 0) << "while the manager runs, its list is the truth";

    // A check window that names another window is not a running manager's.
    manager.Publish({unmapped}, unmapped);
    EXPECT_EQ(Appquit({"stale"}).status, 2);

    manager.Publish({unmapped});
    manager.Exit();
    EXPECT_EQ(Appquit({"stale"}).status, 2);
    Open("Live doc", {});
    EXPECT_EQ(Appquit({"live"}).status, 0) << "the top-level windows still count";
}

TEST_F(Desktop, OnlyTheFirst319WindowsAreAddressed) {
    Client many = Open("Doc", {"--count", "400", "--delete", "--on-quit", "ignore"}, "Doc 319");
    ProcessResult result = Appquit({"doc", "Q", "0"});
    std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 319u);
    // An ICCCM window manager lists by stacking order, which its placing may reshuffle.
    if (windowManager != "twm" && windowManager != "mwm") {
        EXPECT_EQ(lines.front(), "Sending quit command to 'Doc 1'");
        EXPECT_EQ(lines.back(), "Sending quit command to 'Doc 319'");
    }
    EXPECT_EQ(ReceivedRequests(many.log, lines.size()), SentRequests(result.output))
        << "each window asked once, and no other";
}

TEST_F(Desktop, ManagerExitingMidRunLeavesTheWindowsFindable) {
    if (windowManager.empty())
        GTEST_SKIP() << "needs a real window manager";
    Open("Survivor", {});
    StopWindowManager(&session);
    EXPECT_TRUE(WaitUntil([] { return Appquit({"survivor"}).status == 0; }));
    EXPECT_EQ(StartWindowManager(&session), "");
    EXPECT_TRUE(WaitUntil([] { return ListedWindow("Survivor") != 0; }));
}

// A second, private X server, killed or stopped (SIGSTOP) while appquit waits on it. Windows go
// with their server; a server that stops answering is not one whose windows went: what the run
// saw last counts as still there, and the run ends at its timeout. A server stopped before the
// run is none.
TEST(ServerGoingAway, EndsTheWait) {
    std::string display = getenv("DISPLAY");
    for (const GoingAwayCase& c : kGoingAwayCases) {
        XSession doomed;
        ASSERT_EQ(StartXSession(&doomed), "");
        std::string log = doomed.dir + "/stubborn.log";
        pid_t stubborn = Spawn({SAMPLE_WINDOW_BINARY, "--title", "Doomed", "--delete", "--on-quit",
                                "ignore", "--log", log});
        ASSERT_TRUE(WaitUntil([] { return Appquit({"doomed"}).status == 0; }));

        ProcessResult run =
            RunAsDesktopGoes({APPQUIT_BINARY, "doomed", "Q", c.timeout}, log, doomed.server, c);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
        if (c.signal == SIGSTOP) {
            ProcessResult late = RunWithin({APPQUIT_BINARY, "doomed", "Q", "1"}, 30000);
            EXPECT_EQ(late.status, 2) << "a server that never answers is none";
            EXPECT_EQ(late.output, "");
            kill(doomed.server, SIGCONT);
        }
        Kill(stubborn);
        StopXSession(&doomed);
    }
    setenv("DISPLAY", display.c_str(), 1);
}

TEST(ServerGoingAway, RefusedConnectionReadsAsNoMatch) {
    // A socket where an X server would listen, that accepts nobody.
    std::string path = "/tmp/.X11-unix/X" + std::to_string(60000 + getpid() % 5000);
    mkdir("/tmp/.X11-unix", 01777);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    unlink(path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ProcessResult result = RunProcess(
        {"env", "DISPLAY=:" + path.substr(path.rfind('X') + 1), APPQUIT_BINARY, "x", "SQ", "5"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    close(fd);
    unlink(path.c_str());
}

volatile sig_atomic_t interruptions;

// The poll interval is a whole 500 ms even when signals keep arriving.
TEST(DosSleep, OutlastsInterruptingSignals) {
    struct sigaction action {};
    action.sa_handler = [](int) { ++interruptions; };
    struct sigaction previous {};
    sigaction(SIGALRM, &action, &previous); // no SA_RESTART: every signal interrupts the sleep
    itimerval every10ms{{0, 10000}, {0, 10000}};
    setitimer(ITIMER_REAL, &every10ms, nullptr);
    interruptions = 0;
    DosSleep(500);
    int seen = interruptions;
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GT(seen, 1) << "the sleep ended at the first signal";
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--wm=", 5) == 0)
            windowManager = std::strcmp(argv[i] + 5, "none") ? argv[i] + 5 : "";
    testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}
