// What only X11 has, on the X desktop the run's driver starts (Xvfb with openbox, an EWMH window
// manager; twm, a reparenting ICCCM one; mwm, an ICCCM one that nests clients deeper in their
// frames; or none, see desktop_session.h): title encodings, the WM_PROTOCOLS a window lists, the
// windows a taskbar leaves out, the terminal that runs the search, window managers that come and
// go, and the X server going away. Every wait here is for a condition, with a bound; none races
// a client.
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/desktop_session.h"
#include "tests/support/task_list.h"
#include "tests/support/test_windows.h"
#include "tests/support/x_session.h"

namespace {

std::string WindowManager() {
    return driver->windowManager;
}

class X11 : public Desktop {};

struct TitleCase {
    std::string property; // the bytes the window sets
    const char* encoding;
    std::string listed; // the UTF-8 title the task list shows
};

TEST_F(X11, TitlesInEveryEncoding) {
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

// A run that reaches no desktop sees nothing, which is no "no match": the status stays 2, and one
// line on standard error says what it was told of, or that it was told of nothing (a console,
// cron, ssh).
TEST_F(X11, NoReachableDisplayReadsAsNoMatch) {
    Open("Text Editor", {});
    const std::string errors = xSession.dir + "/errors";
    const struct {
        std::vector<std::string> environment;
        std::vector<std::string> args;
        const char* told;
    } cases[] = {
        {{"DISPLAY=:65000"}, {"editor", "Q", "1"}, "no desktop could be reached (DISPLAY=:65000)"},
        {{"DISPLAY=nonexistent.invalid:0"},
         {"editor"},
         "no desktop could be reached (DISPLAY=nonexistent.invalid:0)"},
        {{"APPQUIT_DESKTOP=x11", "DISPLAY=:65000"},
         {"editor", "SQ"},
         "no desktop could be reached (APPQUIT_DESKTOP=x11, DISPLAY=:65000)"},
        {{"-u", "DISPLAY"}, {"editor", "Q", "1"}, "neither WAYLAND_DISPLAY nor DISPLAY"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command = {"env", "-u", "WAYLAND_DISPLAY", "-u",
                                            "APPQUIT_DESKTOP"};
        command.insert(command.end(), c.environment.begin(), c.environment.end());
        command.insert(command.end(),
                       {"sh", "-c", "exec \"$0\" \"$@\" 2>" + errors, APPQUIT_BINARY});
        command.insert(command.end(), c.args.begin(), c.args.end());
        ProcessResult result = RunProcess(command);
        EXPECT_EQ(result.status, 2) << c.told;
        EXPECT_EQ(result.output, "") << c.told;
        std::string told = ReadFile(errors);
        EXPECT_EQ(Lines(told).size(), 1u) << told;
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
    }
    ProcessResult syntax = Appquit({});
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.output, std::string("Syntax: ") + APPQUIT_BINARY +
                                 " <Search string> [ [SQ|S|Q] [<timeout sec. (def. 60)>]]\n");
}

// A client reads its requests in order, so once it has logged the quit request that followed,
// any save request sent before it would have been logged too.
TEST_F(X11, RequestsGoOnlyToWindowsThatListThem) {
    Client deaf = Open("Notes", {"--delete", "--on-quit", "ignore"});
    ProcessResult save = Appquit({"notes", "S"});
    EXPECT_EQ(save.status, 0);
    EXPECT_EQ(save.output, "Sending save command to 'Notes'\nError on save: 2001\n");
    EXPECT_EQ(Appquit({"notes", "Q", "0"}).status, 0);
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(deaf.log).empty(); }));
    EXPECT_EQ(ReadFile(deaf.log), "quit Notes\n");
    EXPECT_TRUE(Running(deaf.pid));
}

TEST_F(X11, XtermSurvivesASaveRequest) {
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

// A window that does not list WM_DELETE_WINDOW gets no close request, and the wait names it.
TEST_F(X11, WindowWithoutTheCloseProtocolIsNamedAtTheTimeout) {
    Client deaf = Open("deaf", {});
    ProcessResult refused = Appquit({"deaf", "q", "1"});
    EXPECT_EQ(refused.output, "Sending quit command to 'deaf'\n"
                              "Error on quit: 2001\n"
                              "Timeout on 'deaf'. Not terminated!\n");
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(ReadFile(deaf.log), "");
}

// The X server answers a connection it does not trust (ssh -X forwards such) as if other
// clients' windows it may not send to were not there; they are, and the run says why.
TEST_F(X11, AWindowAnUntrustedConnectionMayNotAskIsStillThere) {
    Client guarded = Open("Guarded", {"--delete", "--on-quit", "close"});
    const std::string cookie = xSession.dir + "/untrusted", errors = xSession.dir + "/errors";
    ASSERT_EQ(
        RunProcess({"xauth", "-q", "-f", cookie, "generate", xSession.display, ".", "untrusted"})
            .status,
        0);
    ProcessResult refused =
        RunProcess({"sh", "-c", "exec \"$@\" 2>" + errors, "sh", "env", "XAUTHORITY=" + cookie,
                    APPQUIT_BINARY, "guarded", "Q", "1"});
    EXPECT_EQ(refused.output, "Sending quit command to 'Guarded'\n"
                              "Error on quit: 2002\n"
                              "Timeout on 'Guarded'. Not terminated!\n");
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(ReadFile(errors), "appquit: the X server refused to pass the requests on: a "
                                "connection it does not trust (as ssh -X makes) may not ask other "
                                "programs' windows, see appquit(1)\n");
    EXPECT_EQ(ReadFile(guarded.log), "");
    // The same window, asked over a trusted connection.
    ProcessResult asked = Appquit({"guarded", "Q", "10"});
    EXPECT_EQ(asked.output, "Sending quit command to 'Guarded'\n");
    EXPECT_EQ(asked.status, 0);
}

TEST_F(X11, OnlyWhatATaskbarShows) {
    const char* const type = "_NET_WM_WINDOW_TYPE";
    ExpectOnlyTaskbarWindows(
        nullptr, {
                     {"Desktop icons", type, {"_NET_WM_WINDOW_TYPE_DESKTOP"}, true, false},
                     {"Panel", type, {"_NET_WM_WINDOW_TYPE_DOCK"}, true, false},
                     {"Tool bar", type, {"_NET_WM_WINDOW_TYPE_TOOLBAR"}, true, false},
                     {"Torn-off menu", type, {"_NET_WM_WINDOW_TYPE_MENU"}, true, false},
                     {"Splash", type, {"_NET_WM_WINDOW_TYPE_SPLASH"}, true, false},
                     {"Skipped doc", "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR"}, true, false},
                     {"Dialog doc", type, {"_NET_WM_WINDOW_TYPE_DIALOG"}, true, true},
                     {"Utility doc", type, {"_NET_WM_WINDOW_TYPE_UTILITY"}, true, true},
                     {"Typed doc",
                      type,
                      {"_EXAMPLE_WINDOW_TYPE_OWN", "_NET_WM_WINDOW_TYPE_NORMAL"},
                      true,
                      true},
                     {"Own-typed doc", type, {"_EXAMPLE_WINDOW_TYPE_OWN"}, true, true},
                     {"Plain doc", nullptr, {}, true, true},
                 });
    EXPECT_EQ(Appquit({"desktop"}).status, 2);
}

// A dialog transient for its main window is that window's task, as Plasma's and LXQt's taskbars
// show it: the main window is asked, and the dialog is neither asked nor named at the timeout.
TEST_F(X11, DialogsAreTheirMainWindowsTask) {
    Client main = Open("Main doc", {"--count", "2", "--dialogs", "--delete"}, "Main doc 1");
    EXPECT_EQ(ListedTitles(), std::vector<std::string>{"Main doc 1"});
    ProcessResult run = Appquit({"main doc", "Q", "10"});
    EXPECT_EQ(run.output, "Sending quit command to 'Main doc 1'\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(main.log), "quit Main doc 1\n");
}

// A client hides a window by withdrawing it; a minimised (iconic) one is still running.
TEST_F(X11, WithdrawnWindowsAreNotRunning) {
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

    if (!WindowManager().empty()) {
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
TEST_F(X11, NeverTheTerminalThatRunsTheSearch) {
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

// xfce4-terminal, gnome-terminal, Emacs: one process serves every window. The window appquit runs
// in is left alone where WINDOWID names it, and the terminal's other window is asked; without it,
// neither is asked, and the run says so and cannot claim that all went.
TEST_F(X11, OneProcessOfManyWindowsRunsTheSearch) {
    const struct {
        const char* how;
        bool windowId;
        std::string output, errors;
    } cases[] = {
        {"windowid", true,
         "quit Terminal by windowid 2\nout Sending quit command to 'Terminal by windowid "
         "2'\nstatus 0\n",
         ""},
        {"process", false, "status 3\n", "2 windows that match were left out"},
    };
    for (const auto& c : cases) {
        const std::string title = std::string("Terminal by ") + c.how;
        const std::string errors = xSession.dir + "/errors-" + c.how;
        std::vector<std::string> flags = {"--delete", "--on-quit", "close",
                                          "--pid",    "--count",   "2"};
        if (c.windowId)
            flags.push_back("--windowid");
        flags.insert(flags.end(), {"--run", "sh", "-c",
                                   std::string(APPQUIT_BINARY) + " terminal Q 10 2>" + errors});
        Client terminal = Open(title, flags, title + " 2");
        AskToRun(ListedWindow(title + " 1"));
        EXPECT_TRUE(WaitUntil(
            [&] { return ReadFile(terminal.log).find("status") != std::string::npos; }, 30000));
        EXPECT_EQ(ReadFile(terminal.log), c.output) << c.how;
        EXPECT_NE(ReadFile(errors).find(c.errors), std::string::npos) << ReadFile(errors);
        EXPECT_TRUE(Running(terminal.pid)) << c.how;
        Kill(terminal.pid);
    }
}

// A window whose process id is that of a host of the run, but is not one: process 1 (a program
// that is process 1 of its container says so; every process descends from init), and this
// test's own process id on another machine (a remote client, as WM_CLIENT_MACHINE says; the
// test is a host of every run). Both are listed; this machine's own terminal is not (above).
TEST_F(X11, ProcessIdsOfNoHostAreListed) {
    Open("Contained doc", {"--delete", "--pid-value", "1"});
    Open("Remote doc", {"--delete", "--pid-value", std::to_string(getpid()), "--machine",
                        "elsewhere.example.org"});
    EXPECT_EQ(Appquit({"contained doc"}).status, 0);
    EXPECT_EQ(Appquit({"remote doc"}).status, 0);
}

// The same with a real xterm, whose shell waits for a file before it runs appquit, so that the
// xterm is surely listed by then.
TEST_F(X11, XtermRunningTheSearchIsLeftAlone) {
    pid_t other = Spawn({"xterm", "-T", "other term", "-e", "sleep", "600"});
    clients.push_back(other);
    ASSERT_TRUE(WaitUntil([] { return ListedWindow("other term") != 0; }));
    std::string go = xSession.dir + "/go", out = xSession.dir + "/xterm.out";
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
TEST_F(X11, LinesSurviveASignalDuringTheWait) {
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

class X11PostTo : public Desktop {};

TEST_F(X11PostTo, ListedWindowTakesTheRequest) {
    Client client = Open("Listed", {"--delete", "--save", "--on-quit", "ignore"});
    HWND hwnd = ListedWindow("Listed");
    WinPostMsg(hwnd, WM_SAVEAPPLICATION, 0, 0);
    EXPECT_EQ(WinGetLastError(1), 0u);
    WinPostMsg(hwnd, WM_QUIT, 0, 0);
    EXPECT_EQ(WinGetLastError(1), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(client.log).find("quit") != std::string::npos; }));
    EXPECT_EQ(ReadFile(client.log), "save Listed\nquit Listed\n");
}

TEST_F(X11PostTo, WindowWithoutTheProtocolGetsNothing) {
    Client client = Open("Unlisted", {"--delete", "--on-quit", "ignore"});
    HWND hwnd = ListedWindow("Unlisted");
    WinPostMsg(hwnd, WM_SAVEAPPLICATION, 0, 0);
    ERRORID error = WinGetLastError(1);
    EXPECT_EQ(error & 0xFFFF, ERR_NOT_ACCEPTED);
    EXPECT_NE(error >> 16, 0u);
    EXPECT_EQ(WinGetLastError(1), 0u) << "reading the outcome resets it";
    WinPostMsg(hwnd, WM_QUIT, 0, 0);
    EXPECT_EQ(WinGetLastError(1), 0u) << "posts go out when their outcomes are read";
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(client.log).empty(); }));
    EXPECT_EQ(ReadFile(client.log), "quit Unlisted\n");
}

// The highest heap size massif saw during a run.
long PeakHeap(const std::vector<std::string>& args) {
    std::string out = xSession.dir + "/massif.out";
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

// Every reply is freed as soon as it is read: eight passes need no more heap than two.
TEST_F(X11, MemoryDoesNotGrowWithPolls) {
    if (!HaveValgrind() || WindowManager() != "openbox")
        GTEST_SKIP() << "needs valgrind and a build without sanitizers; runs with openbox only";
    Open("Doc", {"--count", "20", "--delete", "--on-quit", "ignore"}, "Doc 20");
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

class X11WithoutEwmhManager : public Desktop {
  protected:
    void SetUp() override {
        if (WindowManager() == "openbox")
            GTEST_SKIP() << "a real EWMH window manager owns the client list";
    }
};

TEST_F(X11WithoutEwmhManager, WindowsGoneBeforeTheirTitlesAreLeftOut) {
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

// A window manager that restarts lists no window for a moment (openbox and marco publish an empty
// client list before they take the windows again; kwin_x11 drops WM_STATE between two runs): a
// window still there is not one that went, for a run that waits nor for a search.
TEST_F(X11WithoutEwmhManager, AWindowLeftOutOfTheListForAMomentIsStillThere) {
    FakeManager manager;
    Client stubborn = Open("Restart doc", {"--delete", "--on-quit", "ignore"});
    manager.Publish({ListedWindow("Restart doc")});
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t run = SpawnWithOutput({APPQUIT_BINARY, "restart doc", "Q", "2"}, fds[1]);
    close(fds[1]);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(stubborn.log) == "quit Restart doc\n"; }));
    manager.Publish({});
    EXPECT_EQ(WaitForExit(run, 20000), 3);
    EXPECT_EQ(ReadAll(fds[0]), "Sending quit command to 'Restart doc'\n"
                               "Timeout on 'Restart doc'. Not terminated!\n");
    close(fds[0]);
    EXPECT_EQ(Appquit({"restart doc"}).status, 0) << "an empty list of a manager that runs";
}

// Without an EWMH window manager. While a window manager runs, a mapped top-level window without
// WM_STATE is no client: twm leaves such a frame behind when a client goes while it is still
// managing it. With none, what is shown counts, and so does a window that a window manager
// managed and left unmapped on its way out (twm does, at times).
TEST_F(X11WithoutEwmhManager, WhichTopLevelWindowsCount) {
    if (!WindowManager().empty())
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

TEST_F(X11WithoutEwmhManager, StaleClientListIsNotTrusted) {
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

TEST_F(X11, ManagerExitingMidRunLeavesTheWindowsFindable) {
    if (WindowManager().empty())
        GTEST_SKIP() << "needs a real window manager";
    Open("Survivor", {});
    StopWindowManager(&xSession);
    EXPECT_TRUE(WaitUntil([] { return Appquit({"survivor"}).status == 0; }));
    EXPECT_EQ(StartWindowManager(&xSession), "");
    EXPECT_TRUE(WaitUntil([] { return ListedWindow("Survivor") != 0; }));
}

// A second, private X server, killed or stopped (SIGSTOP) while appquit waits on it. Windows go
// with their server; a server that stops answering is not one whose windows went: what the run
// saw last counts as still there, and the run ends at its timeout. A server stopped before the
// run leaves its windows unknown: a quit run ends 3.
TEST(X11ServerGoingAway, EndsTheWait) {
    std::string display = getenv("DISPLAY");
    for (const GoingAwayCase& c : kGoingAwayCases) {
        XSession doomed;
        ASSERT_EQ(StartXSession(&doomed), "");
        std::string log = doomed.dir + "/stubborn.log";
        pid_t stubborn = Spawn({SAMPLE_WINDOW_BINARY, "--title", "Doomed", "--delete", "--on-quit",
                                "ignore", "--log", log});
        ASSERT_TRUE(WaitUntil([] { return Appquit({"doomed"}).status == 0; }));

        std::string errors;
        ProcessResult run = RunAsDesktopGoes({APPQUIT_BINARY, "doomed", "Q", c.timeout}, log,
                                             doomed.server, c, &errors);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
        // A desktop gone took its windows with it: it did not stop answering.
        EXPECT_TRUE(c.signal == SIGSTOP || errors.find("stopped answering") == std::string::npos)
            << c.what << ": " << errors;
        if (c.signal == SIGSTOP) {
            ProcessResult late = RunWithin({APPQUIT_BINARY, "doomed", "Q", "1"}, 30000);
            EXPECT_EQ(late.status, 3) << "a server that never answers holds windows unknown";
            EXPECT_EQ(late.output, "");
            kill(doomed.server, SIGCONT);
        }
        Kill(stubborn);
        StopXSession(&doomed);
    }
    setenv("DISPLAY", display.c_str(), 1);
}

// A server that another client has grabbed answers no one else: the run says that nothing is
// known of its windows, and a quit run cannot say that none matched.
TEST_F(X11, AGrabbedServerIsNoNoMatch) {
    OpenApp("Grabbed doc", {}, "Grabbed doc");
    const std::string errors = xSession.dir + "/grabbed.errors";
    xcb_connection_t* grabber = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(grabber), 0);
    xcb_grab_server(grabber);
    std::free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));
    ProcessResult quit = RunWithin(
        {"sh", "-c", "exec \"$@\" 2>" + errors, "sh", APPQUIT_BINARY, "grabbed doc", "Q", "1"},
        30000);
    xcb_ungrab_server(grabber);
    xcb_disconnect(grabber);
    EXPECT_EQ(quit.status, 3);
    EXPECT_EQ(quit.output, "");
    EXPECT_NE(ReadFile(errors).find("nothing is known of its windows"), std::string::npos)
        << ReadFile(errors);
}

// libxcb writes a server's refusal to standard error as the server sent it; a server that puts
// terminal controls in it (retitling the terminal, clearing it) reaches the user only through
// the run's own printable line.
TEST(X11ServerGoingAway, ARefusalIsSaidPrintably) {
    // A display of its own: below the numbers that the other X11 cases take, and claimed by the
    // bind, so that suites run side by side never share one.
    mkdir("/tmp/.X11-unix", 01777);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string number, path;
    bool bound = false;
    for (int i = 0; i < 5000 && !bound; ++i) {
        number = std::to_string(55000 + (getpid() + i) % 5000);
        path = "/tmp/.X11-unix/X" + number;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ASSERT_TRUE(bound);
    ASSERT_EQ(listen(listener, 4), 0);
    char folder[] = "/tmp/appquit-refusal-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string errors = std::string(folder) + "/errors";
    std::thread server([listener] {
        // The setup's "Failed" answer: status 0, the reason's length, the protocol's version,
        // then the reason padded to four bytes.
        const std::string reason = "No \x1b]0;owned\x07 \x1b[2J\xC2\x9B"
                                   "31m way";
        std::string reply(8, '\0');
        reply[1] = static_cast<char>(reason.size());
        reply[2] = 11;
        std::string padded = reason + std::string((4 - reason.size() % 4) % 4, '\0');
        reply[6] = static_cast<char>(padded.size() / 4);
        reply += padded;
        int client = accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        char request[512];
        if (read(client, request, sizeof request) > 0 &&
            write(client, reply.data(), reply.size()) < 0) {
        }
        close(client);
    });
    ProcessResult run =
        RunWithin({"sh", "-c", "exec \"$@\" 2>" + errors, "sh", "env", "DISPLAY=:" + number,
                   "APPQUIT_DESKTOP=x11", APPQUIT_BINARY, "doc", "Q", "1"},
                  30000);
    server.join();
    close(listener);
    unlink(path.c_str());
    const std::string said = ReadFile(errors);
    unlink(errors.c_str());
    rmdir(folder);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(
        said.find("appquit: the X server refused the connection: No ?]0;owned? ?[2J?31m way\n"),
        std::string::npos)
        << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
}

TEST(X11ServerGoingAway, SocketThatAcceptsNobodyIsNone) {
    // Where an X server would listen.
    std::string number = std::to_string(60000 + getpid() % 5000);
    mkdir("/tmp/.X11-unix", 01777);
    ExpectSocketsThatAcceptNobodyAreNone(
        "/tmp/.X11-unix/X" + number, {"DISPLAY=:" + number, "APPQUIT_DESKTOP=x11"}, "the X server");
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
