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

HWND ListedWindow(const std::string &title) {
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
    Client Open(const std::string &title, const std::vector<std::string> &flags,
                const std::string &listedAs = "") {
        std::string log = session.dir + "/window" + std::to_string(clients.size()) + ".log";
        std::vector<std::string> argv = {SAMPLE_WINDOW_BINARY, "--title", title, "--log", log};
        argv.insert(argv.end(), flags.begin(), flags.end());
        Client client{Spawn(argv), log};
        clients.push_back(client.pid);
        const std::string &expected = listedAs.empty() ? title : listedAs;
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

ProcessResult Appquit(const std::vector<std::string> &args) {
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
    for (const auto &command : commands) {
        ProcessResult result = RunProcess(command);
        EXPECT_EQ(result.status, 2) << command[1];
        EXPECT_EQ(result.output, "") << command[1];
    }
    ProcessResult syntax = Appquit({});
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.output, std::string("Syntax: ") + APPQUIT_BINARY +
                                 " <Search string> [ [SQ|S|Q] [<timeout sec. (def. 60)>]]\n");
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--wm=none") == 0)
            withWindowManager = false;
    testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}
