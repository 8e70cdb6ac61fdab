// The cases every desktop shares, run on the desktop the run's driver starts (see
// desktop_session.h): the desktop layer's operations in this process and the real appquit binary
// against sample clients that log every request they receive. Every wait here is for a
// condition, with a bound; none races a client.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/desktop_session.h"
#include "tests/support/task_list.h"

namespace {

TEST_F(Desktop, MatchesInListOrder) {
    OpenApp("Text Editor - a", {});
    OpenApp("Text Editor - b", {});
    OpenApp("Calculator", {});
    // This process lists on a new connection, as a run does.
    EXPECT_EQ(ListedTitles(), AsARunSees({"Text Editor - a", "Text Editor - b", "Calculator"}));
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

// A run sees them in the order the desktop tells a new client.
TEST_F(Desktop, SaveThenQuitReachEachWindowInListOrder) {
    Client a = OpenApp("Text Editor - a", {});
    Client b = OpenApp("Text Editor - b", {});
    ProcessResult result = Appquit({"text editor", "SQ", "10"});
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (const std::string& title : AsARunSees({"Text Editor - a", "Text Editor - b"}))
        expected += "Sending save command to '" + title + "'\n" +
                    (driver->saves ? "" : "Error on save: 2001\n") + "Sending quit command to '" +
                    title + "'\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(WaitForExit(a.pid, 10000), 0);
    EXPECT_EQ(WaitForExit(b.pid, 10000), 0);
    EXPECT_EQ(ReadFile(a.log), std::string(driver->saves ? "save Text Editor - a\n" : "") +
                                   "quit Text Editor - a\n");
    EXPECT_EQ(ReadFile(b.log), std::string(driver->saves ? "save Text Editor - b\n" : "") +
                                   "quit Text Editor - b\n");
}

TEST_F(Desktop, WaitSeesWindowsGoOrNamesThem) {
    Client late = OpenApp("late", {"--on-quit", "300"});
    Client stubborn = OpenApp("stubborn", {"--on-quit", "ignore"});

    ProcessResult gone = Appquit({"LATE", "Q", "10"});
    EXPECT_EQ(gone.output, "Sending quit command to 'late'\n");
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(WaitForExit(late.pid, 10000), 0);

    ProcessResult ignored = Appquit({"stubborn", "Q", "1"});
    EXPECT_EQ(ignored.output, "Sending quit command to 'stubborn'\n"
                              "Timeout on 'stubborn'. Not terminated!\n");
    EXPECT_EQ(ignored.status, 3);

    ProcessResult saved = Appquit({"stubborn", "S"});
    EXPECT_EQ(saved.output, std::string("Sending save command to 'stubborn'\n") +
                                (driver->saves ? "" : "Error on save: 2001\n"));
    EXPECT_EQ(saved.status, 0);
    if (driver->saves) {
        EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(stubborn.log)).size() == 2; }));
    }
    EXPECT_EQ(ReadFile(stubborn.log),
              std::string("quit stubborn\n") + (driver->saves ? "save stubborn\n" : ""))
        << "a save request only where the desktop has one";
    EXPECT_TRUE(Running(stubborn.pid));
}

// A run without a wait ends right after its last close request: the desktop must still get it,
// although a compositor may drop what a closed connection had not yet delivered.
TEST_F(Desktop, LastRequestBeforeLeavingArrives) {
    Client quick = OpenApp("Quick", {"--count", "5", "--on-quit", "ignore"}, "Quick 5");
    for (int i = 1; i <= 5; ++i) {
        std::string title = "Quick " + std::to_string(i);
        EXPECT_EQ(Appquit({title, "Q", "0"}).output, "Sending quit command to '" + title + "'\n");
        EXPECT_TRUE(WaitUntil([&] { return Lines(ReadFile(quick.log)).size() == size_t(i); }))
            << title << " never got its request";
    }
}

// Where the lines go cannot stop the run half way or send them anywhere else: a reader that has
// gone (a pipe closed before the first line), a standard output the caller closed (the display
// connection would take its descriptor) and a full disk. Every window is asked all the same, the
// status says so, and a line that could not be written is said once on standard error.
TEST_F(Desktop, LinesNeverGoAstrayNorStopTheRun) {
    Client docs = OpenApp("Stream doc", {"--count", "3", "--on-quit", "ignore"}, "Stream doc 3");
    const struct {
        const char* what;
        const char* redirect; // of standard output; none: a pipe whose reader has gone
        const char* told;
    } cases[] = {
        {"a pipe without a reader", "", "appquit: standard output: Broken pipe\n"},
        {"closed", ">&-", ""},
        {"full", ">/dev/full", "appquit: standard output: No space left on device\n"},
    };
    const std::string errors = NextLog();
    size_t asked = 0;
    for (const auto& c : cases) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        close(out[0]);
        pid_t run = SpawnWithOutput(
            {"sh", "-c", std::string("exec \"$0\" \"$@\" 2>") + errors + " " + c.redirect,
             APPQUIT_BINARY, "stream doc", "Q", "0"},
            out[1]);
        close(out[1]);
        EXPECT_EQ(WaitForExit(run, 30000), 0) << c.what;
        EXPECT_EQ(ReadFile(errors), c.told) << c.what;
        asked += 3;
        EXPECT_EQ(ReceivedRequests(docs.log, asked).size(), asked) << c.what;
    }
}

TEST_F(Desktop, TitlesAreCutAtACharacterAndPrintedSafely) {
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
        OpenApp(c.title, {}, c.listed);
    EXPECT_EQ(Appquit({"gr\xC3\xB6\xC3\x9F"
                       "E"})
                  .status,
              0);
    EXPECT_EQ(Appquit({a62 + "\xC3\xA9"}).status, 2) << "the cut character is gone";

    const char* blank = driver->simplifiesWhiteSpace ? " " : "\n";
    OpenApp("bell\x07 \x1b]0;owned\x07 doc\nx", {"--on-quit", "ignore"},
            std::string("bell\x07 \x1b]0;owned\x07 doc") + blank + "x");
    ProcessResult result = Appquit({"doc", "Q", "0"});
    EXPECT_EQ(result.output, std::string("Sending quit command to 'bell? ?]0;owned? doc") +
                                 (driver->simplifiesWhiteSpace ? " " : "?") + "x'\n");
}

// The window is in the snapshot, then goes before the request is posted.
TEST_F(Desktop, VanishedWindowIsAnInvalidHandle) {
    Client client = OpenApp("Vanishing", {});
    HWND hwnd = ListedWindow("Vanishing");
    Kill(client.pid);
    EXPECT_TRUE(WaitUntil([] { return Appquit({"vanishing"}).status == 2; }));
    WinPostMsg(hwnd, WM_QUIT, 0, 0);
    ERRORID error = WinGetLastError(1);
    EXPECT_EQ(error & 0xFFFF, ERR_INVALID_HWND);
    EXPECT_NE(error >> 16, 0u);
    // X11 asks the window for its protocols first; no Wayland list has a save request.
    WinPostMsg(hwnd, WM_SAVEAPPLICATION, 0, 0);
    EXPECT_EQ(WinGetLastError(1) & 0xFFFF, driver->saves ? ERR_INVALID_HWND : ERR_NOT_ACCEPTED);
}

// A run sees the first 319 the desktop announces to a new client: Doc 1 to Doc 319, or where the
// newest come first (sway before 1.12, labwc) Doc 400 down to Doc 82.
TEST_F(Desktop, OnlyTheFirst319WindowsAreAddressed) {
    Client many = OpenApp("Doc", {"--count", "400", "--on-quit", "ignore"}, "Doc 319");
    const bool newestFirst = windowOrder == kNewestFirst;
    const std::string first = newestFirst ? "Doc 400" : "Doc 1";
    const std::string last = newestFirst ? "Doc 82" : "Doc 319";
    ASSERT_TRUE(
        WaitUntil([&] { return Appquit({newestFirst ? first : last}).status == 0; }, 30000));
    // A window manager still taking the windows one by one may list 319 of them for now: a run
    // that reads them all knows of none beyond.
    ASSERT_TRUE(WaitUntil(
        [] {
            return RunProcess({"sh", "-c", std::string(APPQUIT_BINARY) + " doc 2>&1"})
                       .output.find("more windows than the 319") != std::string::npos;
        },
        30000));
    // A compositor still busy with 400 new windows on a busy machine may answer a run later than
    // its bound: that run sends nothing and says no match, and is made again.
    ProcessResult result = Appquit({"doc", "Q", "0"});
    for (int tries = 1; tries < 12 && result.output.empty(); ++tries)
        result = Appquit({"doc", "Q", "0"});
    std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 319u) << "status " << result.status;
    // The windows beyond the list may be there still: a quit run never says that all went.
    EXPECT_EQ(result.status, 3);
    if (windowOrder != kAsStacked) {
        EXPECT_EQ(lines.front(), "Sending quit command to '" + first + "'");
        EXPECT_EQ(lines.back(), "Sending quit command to '" + last + "'");
    }
    EXPECT_EQ(ReceivedRequests(many.log, lines.size()), SentRequests(result.output))
        << "each window asked once, and no other";
}

TEST_F(Desktop, MemoryIsClean) {
    if (!HaveValgrind())
        GTEST_SKIP() << "needs valgrind and a build without sanitizers";
    OpenApp("Doc", {"--count", "20", "--on-quit", "ignore"}, "Doc 20");
    MemcheckResult run = Memcheck({"doc", "SQ", "1"}, NextLog());
    EXPECT_EQ(run.status, 3) << run.log;
    EXPECT_TRUE(run.clean) << run.log;
}

} // namespace

int main(int argc, char** argv) {
    return RunDesktopTests(argc, argv);
}
