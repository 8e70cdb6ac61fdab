// The Windows layer in-process under wine, on windows of the test's own: which windows the task
// list holds, their titles, and the outcome of each request, including a window destroyed
// between the snapshot and the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_calls.h"
#include "tests/windows/test_windows.h"

namespace {

SWBLOCK block;

std::vector<std::string> ListedTitles() {
    ULONG n = WinQuerySwitchList(1, &block, sizeof block);
    std::vector<std::string> titles;
    for (ULONG i = 0; i < n; ++i)
        titles.push_back(block.aswentry[i].swctl.szSwtitle);
    std::sort(titles.begin(), titles.end());
    return titles;
}

class Layer : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(WinInitialize(0), 1u); }
    void TearDown() override {
        for (uint32_t window : windows)
            DestroyTestWindow(window);
        WinTerminate(1);
    }
    uint32_t Make(const char* title, TestWindowKind kind) {
        windows.push_back(MakeTestWindow(title, kind));
        return windows.back();
    }
    std::vector<uint32_t> windows;
};

TEST_F(Layer, OnlyWhatATaskbarShows) {
    Make("Shown doc", kShown);
    Make("Owned doc", kOwned);
    Make("Hidden doc", kHidden);
    Make("Tool doc", kTool);
    Make("Owned app doc", kAppWindow);
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"Owned app doc", "Shown doc"}));
}

TEST_F(Layer, NotTheShellsDesktopWindow) {
    uint32_t shell = Make("Program Manager", kShown);
    Make("Shown doc", kShown);
    if (!MakeShellWindow(shell))
        GTEST_SKIP() << "a shell window is set already";
    EXPECT_EQ(ListedTitles(), std::vector<std::string>{"Shown doc"});
}

// This process is the run's parent: its windows are the run's hosts, as a terminal's are.
// wine's virtual desktop shows its taskbar as a plain window; a console's close ends its programs.
TEST_F(Layer, NeverTheTaskbarAndNeverAConsolesClose) {
    Make("Taskbar", kTaskbar);
    uint32_t console = Make("Console work", kConsole);
    ASSERT_EQ(ListedTitles(), std::vector<std::string>{"Console work"});
    WinPostMsg(console, WM_QUIT, 0, 0);
    EXPECT_EQ(WinGetLastError(1) & 0xFFFF, ERR_NOT_ACCEPTED);
    EXPECT_FALSE(CloseRequested(console));
}

TEST_F(Layer, NotTheWindowsOfTheRunsAncestors) {
    Make("Host doc", kShown);
    ASSERT_EQ(ListedTitles(), std::vector<std::string>{"Host doc"}) << "listed in-process";
    EXPECT_EQ(RunAppquitExe(L"\"host doc\""), 2);
}

// A console shows a line's characters whole, whatever its code page, and keeps the code page it
// had: appquit.exe writes to it in UTF-16.
TEST(ConsoleOutput, IsItsOwnCharactersInItsOwnCodePage) {
    if (!SetConsoleCodePage(850))
        GTEST_SKIP() << "no console";
    EXPECT_EQ(RunAppquitExe(L"nomatch"), 2);
    EXPECT_EQ(ConsoleCodePage(), 850u);
    const char line[] = "Sending save command to 'Gr\xC3\xB6\xC3\x9F"
                        "e \xE2\x80\x94 Editor'\n";
    ASSERT_TRUE(WriteStandardOutput(line, sizeof line - 1));
    EXPECT_EQ(ConsoleLineAbove(), std::string(line, sizeof line - 2));
    EXPECT_EQ(ConsoleCodePage(), 850u);
}

TEST_F(Layer, TitlesAsUtf8CutAtACharacter) {
    const std::string a62(62, 'a');
    Make("Gr\xC3\xB6\xC3\x9F"
         "e - Editor",
         kShown);
    Make((a62 + "\xC3\xA9 more").c_str(), kShown);
    Make(std::string(100, 'L').c_str(), kShown);
    EXPECT_EQ(ListedTitles(), (std::vector<std::string>{"Gr\xC3\xB6\xC3\x9F"
                                                        "e - Editor",
                                                        std::string(63, 'L'), a62}));
}

TEST_F(Layer, RequestOutcomes) {
    uint32_t window = Make("Target", kShown);
    WinPostMsg(window, WM_SAVEAPPLICATION, 0, 0);
    ERRORID save = WinGetLastError(1);
    EXPECT_EQ(save & 0xFFFF, ERR_NOT_ACCEPTED);
    EXPECT_NE(save >> 16, 0u);
    EXPECT_FALSE(CloseRequested(window)) << "a save request sends nothing";

    WinPostMsg(window, WM_QUIT, 0, 0);
    EXPECT_EQ(WinGetLastError(1), 0u);
    EXPECT_TRUE(CloseRequested(window)) << "quit is WM_CLOSE";

    // In the snapshot, then destroyed before the request.
    ASSERT_EQ(ListedTitles(), std::vector<std::string>{"Target"});
    DestroyTestWindow(window);
    windows.clear();
    WinPostMsg(window, WM_QUIT, 0, 0);
    ERRORID gone = WinGetLastError(1);
    EXPECT_EQ(gone & 0xFFFF, ERR_INVALID_HWND);
    EXPECT_NE(gone >> 16, 0u);
}

} // namespace
