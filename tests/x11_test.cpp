// Integration tests on a private Xvfb, run once with openbox and once with no window manager
// (--wm=openbox|none): the X11 layer's operations and the real appquit binary against
// sample_window clients. Every wait here is for a condition, with a bound; none races a client.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/x_session.h"

namespace {

bool withWindowManager = true;
XSession session;

class XEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        std::string error = StartXSession(&session, withWindowManager);
        ASSERT_EQ(error, "");
        ASSERT_NE(WinInitialize(0), 0u);
    }
    void TearDown() override {
        WinTerminate(1);
        StopXSession(&session);
    }
};

SWBLOCK block;

std::vector<std::string> ListedTitles() {
    ULONG n = WinQuerySwitchList(1, &block, sizeof block);
    std::vector<std::string> titles;
    for (ULONG i = 0; i < n; ++i)
        titles.push_back(block.aswentry[i].swctl.szSwtitle);
    return titles;
}

HWND ListedWindow(const std::string& title) {
    ULONG n = WinQuerySwitchList(1, &block, sizeof block);
    for (ULONG i = 0; i < n; ++i)
        if (title == block.aswentry[i].swctl.szSwtitle)
            return block.aswentry[i].swctl.hwnd;
    return 0;
}

struct Client {
    pid_t pid;
    std::string log;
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
        EXPECT_TRUE(WaitUntil([&] { return ListedWindow(expected) != 0; }))
            << expected << " not among " << testing::PrintToString(ListedTitles());
        return client;
    }

    void TearDown() override {
        for (pid_t pid : clients)
            Kill(pid);
        EXPECT_TRUE(WaitUntil([] { return ListedTitles().empty(); }));
    }

    std::vector<pid_t> clients;
};

ProcessResult Appquit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {APPQUIT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

TEST_F(Desktop, TitlesInEveryEncoding) {
    std::string a = "\xC3\xA0"; // à in UTF-8
    Open("Text Editor - notes", {});
    Open("\xD0\x93\xD1\x80\xD0\xB0\xD0\xBC \xE2\x9C\x93", {});
    Open("Caf\xE9 cr\xE8me", {"--encoding", "latin1"}, "Caf\xC3\xA9 cr\xC3\xA8me");
    Open("Stra\xC3\x9F"
         "e",
         {"--encoding", "utf8"});
    Open("Voil\xE0 \x1b%G\xE2\x9C\x93\x1b%@", {"--encoding", "compound"},
         "Voil" + a + " \xE2\x9C\x93");
    Open(std::string(100, 'L'), {}, std::string(63, 'L'));
    std::vector<std::string> titles = ListedTitles();
    EXPECT_EQ(titles.size(), 6u);

    ProcessResult matched = Appquit({"EDITOR"});
    EXPECT_EQ(matched.status, 0);
    EXPECT_EQ(matched.output, "");
    ProcessResult unmatched = Appquit({"nomatch"});
    EXPECT_EQ(unmatched.status, 2);
    EXPECT_EQ(unmatched.output, "");
    EXPECT_EQ(Appquit({"caf\xC3\xA9 CR\xC3\xA8me"}).status, 0);
    EXPECT_EQ(Appquit({"Voil" + a}).status, 0);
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

TEST_F(PostTo, VanishedWindowIsAnInvalidHandle) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_destroy_window(c, window);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // both are done
    xcb_disconnect(c);
    for (MSG msg : {WM_SAVEAPPLICATION, WM_QUIT}) {
        WinPostMsg(window, msg, 0, 0);
        ERRORID error = WinGetLastError(1);
        EXPECT_EQ(error & 0xFFFF, ERR_INVALID_HWND);
        EXPECT_NE(error >> 16, 0u);
    }
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--wm=none") == 0)
            withWindowManager = false;
    testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}
