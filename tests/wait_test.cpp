// The wait after a quit request: passes, sleeps and timeout lines, on the virtual clock.
#include "tests/run_helpers.h"

namespace {

// Runs appquit against scripted desktops and checks how long it waits, how often it looks and what
// it reports. A test queues snapshots, and where needed desktop changes or a post error, then
// calls RunWith and reads back the recorded calls, the clock, the output and the status. In these
// tests status 0 means that the run ended without a timeout, 2 that it found nothing to ask, and 3
// that a match was left when the time ran out. The script is shared state, so the table tests
// reset it before each case.
const ScriptedWindow kA{1, "Doc A"};
const ScriptedWindow kB{2, "Doc B"};
const ScriptedWindow kOther{3, "Calculator"};

// args are the search text, the actions and, if given, the seconds to wait.
struct WaitCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::vector<ScriptedWindow>> snapshots; // the last one repeats
    int snapshotsTaken;
    int sleeps;
    std::vector<std::string> timeoutTitles;
    int status;
};

// One snapshot serves the posts, then each pass looks first and sleeps 500 ms only if a match is
// left. With 1 s that makes 1 + 2 snapshots and 2 sleeps, with the default 60 s 1 + 120 and 120;
// no look follows the last sleep. A negative timeout gives a single pass and no timeout line,
// while 0, text that is no number, or a run without Q gives no pass at all.
TEST_F(ScriptedRun, WaitEndsWhenNothingMatchesOrTheBudgetRunsOut) {
    const WaitCase cases[] = {
        {"gone at pass 1", {"doc a", "Q"}, {{kA}, {kOther}}, 2, 0, {}, 0},
        {"gone at pass 2", {"doc a", "Q"}, {{kA}, {kA}, {}}, 3, 1, {}, 0},
        {"never gone, 1 s", {"doc a", "Q", "1"}, {{kA}}, 3, 2, {"Doc A"}, 3},
        {"never gone, 60 s by default", {"doc a", "Q"}, {{kA}}, 121, 120, {"Doc A"}, 3},
        {"two stubborn, list order",
         {"doc", "Q", "1"},
         {{kB, kOther, kA}},
         3,
         2,
         {"Doc B", "Doc A"},
         3},
        {"one of two goes late", {"doc", "Q", "1"}, {{kA, kB}, {kA, kB}, {kB}}, 3, 2, {"Doc B"}, 3},
        {"appears after the first pass, stays", {"doc", "Q", "1"}, {{}, {kA}}, 3, 2, {"Doc A"}, 3},
        {"appears after the first pass, goes", {"doc", "Q", "1"}, {{}, {kA}, {}}, 3, 1, {}, 2},
        {"no match, nothing appears", {"doc", "Q", "1"}, {{kOther}}, 2, 0, {}, 2},
        {"timeout -1", {"doc", "Q", "-1"}, {{kA}}, 2, 1, {}, 0},
        {"timeout -5", {"doc", "Q", "-5"}, {{kA}}, 2, 1, {}, 0},
        {"timeout 0", {"doc", "Q", "0"}, {{kA}}, 1, 0, {}, 0},
        {"timeout abc", {"doc", "Q", "abc"}, {{kA}}, 1, 0, {}, 0},
        {"save only", {"doc", "S", "5"}, {{kA}}, 1, 0, {}, 0},
    };
    for (const WaitCase& c : cases) {
        ScriptReset();
        for (const auto& snapshot : c.snapshots)
            ScriptSnapshot(snapshot);
        RunResult result = RunWith(c.args);
        EXPECT_EQ(ScriptCount("snapshot"), c.snapshotsTaken) << c.name;
        EXPECT_EQ(ScriptCount("sleep"), c.sleeps) << c.name;
        // Sleeps alone move the clock in these cases, 500 ms each: 120 of them make 60000.
        EXPECT_EQ(ScriptClockMs(), 500ul * c.sleeps) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        std::string timeouts;
        for (const std::string& title : c.timeoutTitles)
            timeouts += "Timeout on '" + title + "'. Not terminated!\n";
        // Everything from the first timeout line to the end is compared, so the lines must come in
        // list order with nothing after them.
        size_t at = result.output.find("Timeout");
        EXPECT_EQ(at == std::string::npos ? "" : result.output.substr(at), timeouts) << c.name;
    }
}

// A desktop that says a window went is looked at again at once: the wait ends as the last match
// goes, and a look that finds one left costs no poll, so the timeout comes at the same time.
TEST_F(ScriptedRun, AWindowThatWentIsLookedForAtOnce) {
    // A change cuts a poll short but does not start a new one. In the third case it comes after
    // 100 ms, the look still finds the window, and the run sleeps the remaining 400 and then a
    // full 500, ending at 1000 ms as it would have without the change.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::vector<ScriptedWindow>> snapshots;
        // One entry for each wait in turn, in milliseconds; kNoChange lets that wait run its full
        // length.
        std::vector<ULONG> changesAfter;
        std::vector<std::string> waits; // the sleeps and awaits, in order
        int snapshotsTaken, status;
        unsigned long clockMs;
    } cases[] = {
        {"gone at the first look", {"doc a", "Q"}, {{kA}, {kA}, {}}, {3}, {"await 3"}, 3, 0, 3},
        {"one of two left, then none",
         {"doc", "Q"},
         {{kA, kB}, {kA, kB}, {kB}, {}},
         {2, 5},
         {"await 2", "await 5"},
         4,
         0,
         7},
        {"still there at the look, then the polls run out",
         {"doc a", "Q", "1"},
         {{kA}},
         {100},
         {"await 100", "sleep 400", "sleep 500"},
         4,
         3,
         1000},
        {"gone at a later poll's look",
         {"doc a", "Q"},
         {{kA}, {kA}, {kA}, {kA}, {}},
         {0, kNoChange, 200},
         {"await 0", "sleep 500", "await 200"},
         5,
         0,
         700},
    };
    for (const auto& c : cases) {
        ScriptReset();
        for (const auto& snapshot : c.snapshots)
            ScriptSnapshot(snapshot);
        for (ULONG after : c.changesAfter)
            ScriptChangeAfter(after);
        RunResult result = RunWith(c.args);
        std::vector<std::string> waits;
        for (const std::string& call : ScriptRecord())
            if (call.rfind("sleep ", 0) == 0 || call.rfind("await ", 0) == 0)
                waits.push_back(call);
        EXPECT_EQ(waits, c.waits) << c.name;
        EXPECT_EQ(ScriptCount("snapshot"), c.snapshotsTaken) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(ScriptClockMs(), c.clockMs) << c.name;
        // The timeout text and status 3 must come together: neither may appear without the other.
        EXPECT_EQ(result.output.find("Timeout") != std::string::npos, c.status == 3) << c.name;
    }
}

// Both posts go out before either outcome is read, and the save goes before the quit. After that
// the record holds only looks and sleeps until the queue is destroyed, although the window still
// matches at each look.
TEST_F(ScriptedRun, WaitFollowsThePostsAndNeverPostsAgain) {
    ScriptSnapshot({kA});
    RunResult result = RunWith({"doc", "SQ", "1"});
    EXPECT_EQ(ScriptRecord(), (std::vector<std::string>{
                                  "connect", "queue", "snapshot", "post save 1", "post quit 1",
                                  "outcome", "outcome", "snapshot", "sleep 500", "snapshot",
                                  "sleep 500", "destroy queue", "terminate"}));
    EXPECT_EQ(result.output, "Sending save command to 'Doc A'\n"
                             "Sending quit command to 'Doc A'\n"
                             "Timeout on 'Doc A'. Not terminated!\n");
}

// The refusal is printed below the window's own line and does not end the run. The status is 3
// because the window is still listed when the second is over.
TEST_F(ScriptedRun, RefusedQuitStillWaitsAndTimesOut) {
    ScriptSnapshot({kA});
    ScriptPostError(1, WM_QUIT, 0x00041001);
    RunResult result = RunWith({"doc", "Q", "1"});
    EXPECT_EQ(result.output, "Sending quit command to 'Doc A'\n"
                             " Invalid window handle\n"
                             "Timeout on 'Doc A'. Not terminated!\n");
    EXPECT_EQ(result.status, 3);
}

} // namespace
