// The layer every Linux desktop shares (platform/desktop.cpp): the bound on each call, the last
// list of a desktop that stopped answering, the posts of a pass in one batch. The whole run goes
// through it to a scripted desktop table, and the bound runs out where the script says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "tests/run_helpers.h"

namespace {

struct Script {
    std::vector<std::vector<std::string>> lists; // one a snapshot; the last repeats
    std::vector<RunHostMark> hosts;              // of the window in each place, where given
    // The desktop calls (connect is not one) from which on the bound runs out, or the desktop
    // says it stopped answering; 0 for never.
    int silentFrom, stoppedFrom;
    std::vector<ULONG> postCodes; // the code of each post, in order; 0 past the end
    int calls, snapshots, postCalls, sleeps;
    std::vector<unsigned> bounds; // the silence each call was given, in ms
    std::vector<std::string> posts;
    bool boundRanOut;
};
Script script;

ULONG Snapshot(DesktopWindow* windows, ULONG capacity) {
    ++script.calls;
    const auto& list = script.lists[std::min<size_t>(script.snapshots++, script.lists.size() - 1)];
    ULONG count = 0;
    for (; count < list.size() && count < capacity; ++count) {
        DesktopWindow& window = windows[count];
        window = DesktopWindow{};
        window.id = count + 1;
        window.shown = true;
        if (count < script.hosts.size())
            window.host = script.hosts[count];
        std::snprintf(window.title, sizeof window.title, "%s", list[count].c_str());
    }
    return count;
}

void Post(const PostRequest* requests, ULONG count, ULONG* codes) {
    ++script.calls;
    ++script.postCalls;
    for (ULONG i = 0; i < count; ++i) {
        script.posts.push_back((requests[i].request == kRequestQuit ? "quit " : "save ") +
                               std::to_string(requests[i].hwnd));
        size_t k = script.posts.size() - 1;
        codes[i] = k < script.postCodes.size() ? script.postCodes[k] : 0;
    }
}

bool StoppedAnswering() {
    return script.stoppedFrom && script.calls >= script.stoppedFrom;
}

bool Connect() {
    return true;
}

void Disconnect() {}

uint32_t NoProcess() {
    return 0;
}

const Desktop scriptedDesktop = {Connect,          Snapshot,  Post,   Disconnect,
                                 StoppedAnswering, NoProcess, nullptr};

class DesktopLayer : public testing::Test {
  protected:
    void SetUp() override { script = {}; }
};

TEST_F(DesktopLayer, ADesktopThatStopsAnsweringKeepsItsLastList) {
    // Silent from the first wait pass on, by the bound or by its own word: its windows did not
    // go, so the run names them at the timeout.
    for (bool byBound : {true, false}) {
        script = {};
        script.lists = {{"Doc one", "Calc"}, {}};
        (byBound ? script.silentFrom : script.stoppedFrom) = 3;
        RunResult result = RunWith({"doc", "Q", "1"});
        EXPECT_EQ(result.status, 3) << byBound;
        EXPECT_EQ(result.output,
                  "Sending quit command to 'Doc one'\nTimeout on 'Doc one'. Not terminated!\n")
            << byBound;
        // A desktop silent by the bound is not asked again, and the wait does not sleep for it
        // (the last pass's sleep is the run's own); one that says so is asked at each pass.
        EXPECT_EQ(script.sleeps, byBound ? 1 : 2) << byBound;
        EXPECT_EQ(script.snapshots, byBound ? 2 : 3) << byBound;
        EXPECT_NE(result.errors.find("stopped answering"), std::string::npos) << result.errors;
    }
}

// A desktop busy closing what it was asked to may say nothing for longer than the bound: the
// wait's looks give it the wait's time, never less than the bound. Finding, and the pass's
// requests, keep the bound.
TEST_F(DesktopLayer, TheWaitsLooksGiveTheDesktopTheWaitsTime) {
    const struct {
        const char* timeout;
        unsigned look; // the wait's; the find, the pass and the end keep the bound
    } cases[] = {
        {"10", 10000},
        {"2", kAnswerBoundMs},
        {"-1", kAnswerBoundMs},
    };
    for (const auto& c : cases) {
        script = {};
        script.lists = {{"Doc"}, {}};
        EXPECT_EQ(RunWith({"doc", "Q", c.timeout}).status, 0) << c.timeout;
        EXPECT_EQ(script.bounds,
                  (std::vector<unsigned>{kAnswerBoundMs, kAnswerBoundMs, c.look, kAnswerBoundMs}))
            << c.timeout;
    }
}

// Its windows are not known: a quit run cannot say that none matched, and ends 3; a search alone
// keeps its "no match".
TEST_F(DesktopLayer, ADesktopSilentBeforeItsFirstListIsSaidToBeUnknown) {
    script.lists = {{"Doc"}};
    script.silentFrom = 1;
    EXPECT_EQ(RunWith({"doc"}).status, 2);
    script = {};
    script.lists = {{"Doc"}};
    script.silentFrom = 1;
    RunResult result = RunWith({"doc", "Q", "1"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.output, "");
    EXPECT_NE(result.errors.find("did not answer before its window list was read"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(script.snapshots, 1);
}

TEST_F(DesktopLayer, APassGoesOutInOneBatchWithEachCodeInItsPlace) {
    script.lists = {{"Doc a", "Doc b", "Doc c"}, {}};
    script.postCodes = {0, ERR_INVALID_HWND, ERR_NOT_ACCEPTED, 0, 0, 0};
    RunResult result = RunWith({"doc", "SQ", "5"});
    EXPECT_EQ(script.postCalls, 1);
    EXPECT_EQ(script.posts, (std::vector<std::string>{"save 1", "quit 1", "save 2", "quit 2",
                                                      "save 3", "quit 3"}));
    EXPECT_EQ(result.output, "Sending save command to 'Doc a'\n"
                             "Sending quit command to 'Doc a'\n"
                             " Invalid window handle\n"
                             "Sending save command to 'Doc b'\n"
                             "Error on save: 2001\n"
                             "Sending quit command to 'Doc b'\n"
                             "Sending save command to 'Doc c'\n"
                             "Sending quit command to 'Doc c'\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(DesktopLayer, RequestsTheDesktopDidNotAnswerSaySo) {
    script.lists = {{"Doc"}};
    script.silentFrom = 2; // the post
    RunResult result = RunWith({"doc", "Q", "1"});
    EXPECT_EQ(result.output, "Sending quit command to 'Doc'\nError on quit: 2006\n"
                             "Timeout on 'Doc'. Not terminated!\n");
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.errors.find("stopped answering"), std::string::npos) << result.errors;
}

// More windows than the task list holds: the run sees the first 319 and says that there were
// more, and a quit run cannot say that every window went, nor a search that none matched.
TEST_F(DesktopLayer, WindowsBeyondTheListAreSaidAndNeverTakenAsGone) {
    const struct {
        ULONG windows;
        std::vector<std::string> args;
        int status;
        bool told;
    } cases[] = {
        {319, {"doc", "Q", "1"}, 0, false},
        {320, {"doc", "Q", "1"}, 3, true},
        {400, {"doc 0399", "Q", "1"}, 3, true},
        {400, {"doc 0399"}, 2, true}, // a search alone keeps its status, and is told
        {400, {"doc 0001"}, 0, true},
    };
    for (const auto& c : cases) {
        script = {};
        std::vector<std::string> list;
        char title[16];
        for (ULONG i = 1; i <= c.windows; ++i) {
            std::snprintf(title, sizeof title, "Doc %04u", i);
            list.push_back(title);
        }
        script.lists = {list, {}};
        RunResult result = RunWith(c.args);
        const std::string what = std::to_string(c.windows) + " " + c.args[0];
        EXPECT_EQ(result.status, c.status) << what;
        EXPECT_EQ(result.errors.find("more windows than the 319 appquit reads") !=
                      std::string::npos,
                  c.told)
            << what << ": " << result.errors;
        EXPECT_LE(script.posts.size(), 319u) << what;
    }
}

// A terminal that serves two windows from one process, and an editor: which terminal window runs
// appquit is known only through WINDOWID.
TEST_F(DesktopLayer, TheRunsHostIsLeftOutAndAHostNotSingledOutIsSaid) {
    constexpr uint32_t kTerminal = 400;
    const struct {
        const char* what;
        bool windowId;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> posts;
        bool told;
    } cases[] = {
        {"all, by WINDOWID", true, {"", "Q", "1"}, 0, {"quit 2", "quit 3"}, false},
        {"all, no WINDOWID", false, {"", "Q", "1"}, 3, {"quit 3"}, true},
        {"the editor", false, {"editor", "Q", "1"}, 0, {"quit 3"}, false},
        {"the other terminal window", false, {"other"}, 2, {}, true},
        {"the other, by WINDOWID", true, {"other", "Q", "1"}, 0, {"quit 2"}, false},
    };
    for (const auto& c : cases) {
        script = {};
        script.lists = {{"Term: appquit", "Term: other", "Editor"}, {}};
        script.hosts = {{kTerminal, c.windowId, false}, {kTerminal, false, false}};
        RunResult result = RunWith(c.args);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(script.posts, c.posts) << c.what;
        EXPECT_EQ(result.errors.find("process 400 runs appquit") != std::string::npos, c.told)
            << c.what << ": " << result.errors;
    }
}

// Between two looks the wait looks again only once the last window that matched went, or one
// of them took another title; a window that did not match changes nothing. Without a search,
// every window that goes counts.
TEST_F(DesktopLayer, TheWaitLooksAgainWhenTheLastMatchingWindowWent) {
    struct Case {
        const char* search; // null: the run said nothing
        std::vector<uint32_t> gone;
        std::vector<bool> looks;
    } cases[] = {
        {"doc", {2, 1, 4}, {false, false, true}},
        {"doc", {3, 4, 1, 2}, {false, false, false, true}},
        {"doc", {4, 4}, {false, false}},
        {"nothing", {1, 2}, {false, false}},
        {nullptr, {3}, {true}},
    };
    const char* titles[] = {"Doc one", "Doc two", "Other", "doc three"};
    for (const Case& c : cases) {
        HAB hab = WinInitialize(0);
        DesktopLookFor(hab, c.search, 1000);
        static WatchedWindows watch;
        StartWatch(&watch);
        for (uint32_t id = 1; id <= 4; ++id)
            WatchIfMatching(&watch, id, titles[id - 1]);
        std::vector<bool> looks;
        for (uint32_t id : c.gone)
            looks.push_back(WatchedWent(&watch, id));
        EXPECT_EQ(looks, c.looks) << (c.search ? c.search : "no search");
        EXPECT_EQ(Watched(watch, 3), false);
        WinTerminate(hab);
    }
}

} // namespace

// What the layer needs of the Linux build, scripted.
const Desktop* ConnectDesktop(unsigned* unseen) {
    *unseen = 0;
    return &scriptedDesktop;
}

void StartAnswerBound(unsigned silenceMs) {
    script.boundRanOut = false;
    script.bounds.push_back(silenceMs);
}

bool StopAnswerBound() {
    script.boundRanOut = script.silentFrom && script.calls >= script.silentFrom;
    return script.boundRanOut;
}

bool AnswerBoundRanOut() {
    return script.boundRanOut;
}

void AnswerHeard() {}

void WatchConnection(int) {}

bool WriteOutputLine(const char* text, size_t length) {
    return std::fwrite(text, 1, length, stdout) == length;
}

ULONG DosSleep(ULONG) {
    ++script.sleeps;
    return 0;
}
