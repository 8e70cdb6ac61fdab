// Integration tests of appquit.exe under wine on a private Xvfb: the real binary against
// sample_win32 clients, and the Windows layer's own tests (layer_tests.exe), in a wine prefix
// private to the run. Every wait here is for a condition, with a bound; none races a client.
//   windows_tests --windows-build=DIR   (the cross-build holding appquit.exe)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_session.h"

namespace {

std::string windowsBuild = "build-windows";
XSession xserver; // no window manager: wine manages its own windows
std::string prefix;

std::string Exe(const std::string& name) {
    return windowsBuild + "/" + name;
}

// wineserver: on the PATH before wine 10; Debian's wine 10 keeps it in its library folder only.
ProcessResult WineServer(const char* option) {
    return RunProcess({"sh", "-c",
                       "exec \"$(command -v wineserver || "
                       "echo /usr/lib/x86_64-linux-gnu/wine/wineserver)\" \"$0\"",
                       option});
}

class WineEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        ASSERT_EQ(StartXSession(&xserver), "");
        prefix = xserver.dir + "/wineprefix";
        setenv("WINEPREFIX", prefix.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1); // no Mono or Gecko dialogs
        setenv("LANG", "C.UTF-8", 1);                     // the command line's bytes are UTF-8
        pid_t boot = Spawn({"wineboot", "--init"});
        ASSERT_EQ(WaitForExit(boot, 300000), 0) << "wineboot did not set up the prefix";
        ASSERT_EQ(WineServer("--wait").status, 0);
    }
    void TearDown() override {
        WineServer("--kill");
        StopXSession(&xserver);
    }
};

ProcessResult Appquit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"wine", Exe("appquit.exe")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

class Wine : public testing::Test {
  protected:
    // Opens sample windows and waits until appquit finds `listed` (the title when empty).
    Client Open(const std::string& title, const std::vector<std::string>& flags,
                const std::string& listed = "") {
        static int opened;
        std::string log = xserver.dir + "/client" + std::to_string(++opened) + ".log";
        std::vector<std::string> argv = {
            "wine", Exe("tests/windows/sample_win32.exe"), "--title", title, "--log", log};
        argv.insert(argv.end(), flags.begin(), flags.end());
        Client client{Spawn(argv), log};
        clients.push_back(client.pid);
        const std::string& expected = listed.empty() ? title : listed;
        EXPECT_TRUE(WaitUntil([&] { return Appquit({expected}).status == 0; }, 60000))
            << expected << " never listed";
        return client;
    }

    void TearDown() override {
        for (pid_t pid : clients)
            Kill(pid);
        EXPECT_TRUE(WaitUntil([] { return Appquit({""}).status == 2; }, 60000)) << "still listed";
    }

    std::vector<pid_t> clients;
};

TEST_F(Wine, CommandLineAndMatching) {
    Open("Text Editor - a", {});
    ProcessResult found = Appquit({"EDITOR"});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.output, "");
    ProcessResult missing = Appquit({"nomatch"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.output, "");
    ProcessResult syntax = Appquit({});
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.output.rfind("Syntax: ", 0), 0u) << syntax.output;
    EXPECT_NE(syntax.output.find("appquit.exe <Search string> [ [SQ|S|Q] [<timeout sec. (def. "
                                 "60)>]]\n"),
              std::string::npos)
        << syntax.output;
}

// The windows come top of the Z order first: the newest first.
TEST_F(Wine, SaveSendsNothingQuitClosesInZOrder) {
    Client a = Open("Text Editor - a", {});
    Client b = Open("Text Editor - b", {});
    ProcessResult saved = Appquit({"text editor", "S"});
    EXPECT_EQ(saved.output, "Sending save command to 'Text Editor - b'\nError on save: 2001\n"
                            "Sending save command to 'Text Editor - a'\nError on save: 2001\n");
    EXPECT_EQ(saved.status, 0);

    ProcessResult quit = Appquit({"text editor", "Q", "10"});
    EXPECT_EQ(quit.output, "Sending quit command to 'Text Editor - b'\n"
                           "Sending quit command to 'Text Editor - a'\n");
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(WaitForExit(a.pid, 10000), 0);
    EXPECT_EQ(WaitForExit(b.pid, 10000), 0);
    EXPECT_EQ(ReadFile(a.log), "quit Text Editor - a\n") << "nothing for the save request";
    EXPECT_EQ(ReadFile(b.log), "quit Text Editor - b\n");
}

TEST_F(Wine, WaitSeesWindowsGoOrNamesThem) {
    Client late = Open("late", {"--on-quit", "300"});
    Open("stubborn", {"--on-quit", "ignore"});

    ProcessResult gone = Appquit({"LATE", "Q", "10"});
    EXPECT_EQ(gone.output, "Sending quit command to 'late'\n");
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(WaitForExit(late.pid, 10000), 0);

    ProcessResult ignored = Appquit({"stubborn", "Q", "1"});
    EXPECT_EQ(ignored.output, "Sending quit command to 'stubborn'\n"
                              "Timeout on 'stubborn'. Not terminated!\n");
    EXPECT_EQ(ignored.status, 3);
}

void WriteFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// A path of this machine as wine's programs name it.
std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

// Consoles are wine's own processes, not the test's children: they are ended through wine.
class WineConsoles : public Wine {
  protected:
    void TearDown() override {
        RunProcess({"wine", "taskkill", "/f", "/im", "cmd.exe"});
        Wine::TearDown();
    }
};

// A console's close sends its programs CTRL_CLOSE_EVENT and ends them a few seconds later: a
// program holding work cannot decline. Its window is named, as one that takes no close is.
TEST_F(WineConsoles, AConsoleIsNamedNeverClosed) {
    pid_t console = Spawn({"wine", "wineconsole", "cmd", "/k", "title Console work"});
    clients.push_back(console);
    ASSERT_TRUE(WaitUntil([] { return Appquit({"console work"}).status == 0; }, 60000));
    ProcessResult quit = Appquit({"console work", "Q", "1"});
    EXPECT_EQ(quit.output, "Sending quit command to 'Console work'\nError on quit: 2001\n"
                           "Timeout on 'Console work'. Not terminated!\n");
    EXPECT_EQ(quit.status, 3);
    EXPECT_EQ(Appquit({"console work"}).status, 0) << "still there";
}

// A shell whose console runs `start /wait` on a script that runs appquit.exe: the parent console
// belongs to its console host, which the parent shell started, and is the run's host.
TEST_F(WineConsoles, TheParentConsoleIsTheRunsHost) {
    const std::string parent = xserver.dir + "/parent.bat", started = xserver.dir + "/started.bat",
                      out = xserver.dir + "/started.out";
    WriteFile(parent, "title Parent shell\r\nstart \"Started run\" /wait cmd /c " +
                          WindowsPath(started) + "\r\n");
    WriteFile(started, WindowsPath(Exe("appquit.exe")) + " \"Parent shell\" Q 5 > " +
                           WindowsPath(out) + "\r\n>> " + WindowsPath(out) +
                           " echo status %errorlevel%\r\n");
    pid_t console = Spawn({"wine", "wineconsole", "cmd", "/c", WindowsPath(parent)});
    clients.push_back(console);
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(out).find("status") != std::string::npos; }, 60000));
    EXPECT_EQ(ReadFile(out), "status 2\r\n");
}

TEST_F(Wine, UnicodeSearchAndTitles) {
    Client client = Open("Gr\xC3\xB6\xC3\x9F"
                         "e - Editor",
                         {});
    EXPECT_EQ(Appquit({"GR\xC3\xB6\xC3\x9F"
                       "E"})
                  .status,
              0)
        << "A-Z fold";
    EXPECT_EQ(Appquit({"GR\xC3\x96\xC3\x9F"
                       "E"})
                  .status,
              2)
        << "nothing else folds";
    ProcessResult quit = Appquit({"gr\xC3\xB6\xC3\x9F"
                                  "e",
                                  "Q", "10"});
    EXPECT_EQ(quit.output, "Sending quit command to 'Gr\xC3\xB6\xC3\x9F"
                           "e - Editor'\n");
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(ReadFile(client.log), "quit Gr\xC3\xB6\xC3\x9F"
                                    "e - Editor\n");
}

// The newest 319 windows, Doc 400 down to Doc 82.
TEST_F(Wine, OnlyTheFirst319WindowsAreAddressed) {
    Client many = Open("Doc", {"--count", "400", "--on-quit", "ignore"}, "Doc 400");
    ProcessResult result = Appquit({"doc", "Q", "0"});
    std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 319u);
    EXPECT_EQ(result.status, 3) << "windows beyond the list may remain";
    EXPECT_EQ(lines.front(), "Sending quit command to 'Doc 400'");
    EXPECT_EQ(lines.back(), "Sending quit command to 'Doc 82'");
    EXPECT_EQ(ReceivedRequests(many.log, lines.size()), SentRequests(result.output))
        << "each window asked once, and no other";
}

// The Windows builds of the unit tests, and of the layer's own tests: which windows count,
// titles, and a window destroyed between snapshot and request, in-process.
TEST(WindowsBuild, TestsPassUnderWine) {
    for (const char* tests : {"tests/windows/unit_tests.exe", "tests/windows/layer_tests.exe"}) {
        ProcessResult run = RunProcess({"wine", Exe(tests)});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    }
}

// What appquit.exe writes to a console: wine gives a program a console only on a terminal, so
// this runs under script(1), and reads the outcome from the report file.
TEST(WindowsBuild, ConsoleOutputIsItsOwnCharacters) {
    std::string report = xserver.dir + "/codepage.xml";
    std::string windowsReport = "Z:" + report;
    for (char& c : windowsReport)
        if (c == '/')
            c = '\\';
    std::string command = "wine " + Exe("tests/windows/layer_tests.exe") +
                          " --gtest_filter=ConsoleOutput.* --gtest_output='xml:" + windowsReport +
                          "'";
    ProcessResult run = RunProcess({"script", "-qec", command, "/dev/null"});
    EXPECT_EQ(run.status, 0);
    std::string xml = ReadFile(report);
    for (const char* part : {"name=\"IsItsOwnCharactersInItsOwnCodePage\"",
                             "tests=\"1\" failures=\"0\"", "skipped=\"0\""})
        EXPECT_NE(xml.find(part), std::string::npos) << part << " in " << xml;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--windows-build=", 16) == 0)
            windowsBuild = argv[i] + 16;
    testing::AddGlobalTestEnvironment(new WineEnvironment);
    return RUN_ALL_TESTS();
}
