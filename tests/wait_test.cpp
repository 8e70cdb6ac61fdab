// The wait after a quit request: passes, sleeps and timeout lines, on the virtual clock.
#include "tests/run_helpers.h"

namespace {

const ScriptedWindow kA{1, "Doc A"};
const ScriptedWindow kB{2, "Doc B"};
// Its title holds neither "doc" nor "doc a", so a snapshot of it alone counts as nothing left to
// wait for.
const ScriptedWindow kOther{3, "Calculator"};

struct WaitCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::vector<ScriptedWindow>> snapshots; // the last one repeats
    // Includes the snapshot that picks the windows to post to, so a wait of n passes takes n + 1.
    int snapshotsTaken;
    int sleeps;
    // In the order of the snapshot, not of the window ids; empty where no timeout line may appear.
    std::vector<std::string> timeoutTitles;
    int status;
};

TEST_F(ScriptedRun, WaitEndsWhenNothingMatchesOrTheBudgetRunsOut) {
    // With a timeout of 1 the budget is two sleeps of 500 ms: one snapshot to post from, then
    // snapshot, sleep, snapshot, sleep, and the timeout lines follow with no further look. Status
    // 2 means the first snapshot had no match, even if a window came and went later; a match still
    // there at the end gives 3.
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
        // The cases share one test body, so counts, clock and queued snapshots would otherwise run
        // on from the case before.
        ScriptReset();
        for (const auto& snapshot : c.snapshots)
            ScriptSnapshot(snapshot);
        RunResult result = RunWith(c.args);
        EXPECT_EQ(ScriptCount("snapshot"), c.snapshotsTaken) << c.name;
        EXPECT_EQ(ScriptCount("sleep"), c.sleeps) << c.name;
        // Nothing but the sleeps may move the clock: the default's 120 sleeps make 60000 ms.
        EXPECT_EQ(ScriptClockMs(), 500ul * c.sleeps) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        std::string timeouts;
        for (const std::string& title : c.timeoutTitles)
            timeouts += "Timeout on '" + title + "'. Not terminated!\n";
        // Compares from the first "Timeout" to the end of the output, so a surplus line or a wrong
        // order fails too; the sending lines before it are left out.
        size_t at = result.output.find("Timeout");
        EXPECT_EQ(at == std::string::npos ? "" : result.output.substr(at), timeouts) << c.name;
    }
}

TEST_F(ScriptedRun, WaitFollowsThePostsAndNeverPostsAgain) {
    ScriptSnapshot({kA});
    RunResult result = RunWith({"doc", "SQ", "1"});
    // The whole record is compared: both posts and their outcomes precede the wait's first
    // snapshot, and no post follows a sleep.
    EXPECT_EQ(ScriptRecord(), (std::vector<std::string>{
                                  "connect", "queue", "snapshot", "post save 1", "post quit 1",
                                  "outcome", "outcome", "snapshot", "sleep 500", "snapshot",
                                  "sleep 500", "destroy queue", "terminate"}));
    EXPECT_EQ(result.output, "Sending save command to 'Doc A'\n"
                             "Sending quit command to 'Doc A'\n"
                             "Timeout on 'Doc A'. Not terminated!\n");
}

TEST_F(ScriptedRun, RefusedQuitStillWaitsAndTimesOut) {
    ScriptSnapshot({kA});
    // The 1 is the id of kA, so its quit post is the one that fails.
    ScriptPostError(1, WM_QUIT, 0x00041001);
    RunResult result = RunWith({"doc", "Q", "1"});
    EXPECT_EQ(result.output, "Sending quit command to 'Doc A'\n"
                             " Invalid window handle\n"
                             "Timeout on 'Doc A'. Not terminated!\n");
    EXPECT_EQ(result.status, 3);
}

} // namespace
