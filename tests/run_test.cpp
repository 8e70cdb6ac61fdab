// The command line: argument count, modes, the timeout parse, and the run's connect and
// disconnect.
#include <climits>

#include "tests/run_helpers.h"

namespace {

// Drives whole runs through RunWith and checks status, printed lines and the recorded desktop
// calls, then tests ParseArguments by itself on modes, timeouts and in-place folding. A whole-run
// test scripts the desktop first, runs, and then reads the record. The fixture resets the script
// once per test, so loops over cases reset it again before each run; otherwise snapshots and
// records of earlier cases would leak into later ones.
const char* const kSyntax = "Syntax: %s <Search string> [ [SQ|S|Q] [<timeout sec. (def. 60)>]]\n";

// Puts the program name where the format has its %s. replace needs that marker to be there:
// without it find returns npos and replace throws.
std::string SyntaxLine(const std::string& program) {
    std::string line = kSyntax;
    return line.replace(line.find("%s"), 2, program);
}

using RunSequence = ScriptedRun;

TEST_F(RunSequence, WrongArgumentCountPrintsSyntaxWithoutTouchingTheDesktop) {
    // Counts of 0, 4 and 5 after the program name lie on both sides of the accepted one to three.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"editor", "SQ", "30", "extra"},
        {"a", "b", "c", "d", "e"},
    };
    for (const auto& args : cases) {
        ScriptReset();
        RunResult result = RunWith(args, "/usr/local/bin/appquit");
        EXPECT_EQ(result.status, 1) << args.size() << " arguments";
        EXPECT_EQ(result.output, SyntaxLine("/usr/local/bin/appquit"));
        EXPECT_TRUE(ScriptRecord().empty());
    }
}

TEST_F(RunSequence, SearchAloneAnswersWithTheStatusOnly) {
    ScriptSnapshot({{11, "Text Editor - notes"}, {12, "Calculator"}});
    RunResult matched = RunWith({"EDITOR"});
    EXPECT_EQ(matched.status, 0);
    EXPECT_EQ(matched.output, "");
    // The whole list is compared, so order counts: the queue goes before the connection is ended,
    // and a search alone takes one snapshot, with no post and no sleep.
    EXPECT_EQ(ScriptRecord(), (std::vector<std::string>{"connect", "queue", "snapshot",
                                                        "destroy queue", "terminate"}));
    // No reset is needed here: the last scripted snapshot is served again, and the record is not
    // looked at after this run.
    RunResult unmatched = RunWith({"nomatch"});
    EXPECT_EQ(unmatched.status, 2);
    EXPECT_EQ(unmatched.output, "");
}

// There are no options: a search string that looks like one is searched for. When no title holds
// it, one line on standard error points to the manual; the lines and the status stay a search's.
TEST_F(RunSequence, AnOptionThatMatchesNothingPointsToTheManual) {
    const std::string pointer = std::string("appquit ") + APPQUIT_VERSION +
                                ": no window title holds '%s'; appquit takes no options, see "
                                "appquit(1)\n";
    // The message must quote the search as typed: --VERSION stays in capitals although matching
    // works on a folded string.
    auto told = [&](const std::string& search) {
        std::string line = pointer;
        return line.replace(line.find("%s"), 2, search);
    };
    const struct {
        std::vector<std::string> args;
        int status;
        std::string errors;
    } cases[] = {
        {{"--help"}, 2, told("--help")}, {{"--VERSION", "Q", "5"}, 2, told("--VERSION")},
        {{"-q"}, 2, told("-q")},         {{"help"}, 2, ""}, // not option-like
        {{"--verbose"}, 0, ""},                             // a title holds it
        {{"-- NOTES", "Q", "0"}, 0, ""},
    };
    for (const auto& c : cases) {
        ScriptReset();
        ScriptSnapshot({{11, "grep --verbose -- notes"}});
        RunResult result = RunWith(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0];
        EXPECT_EQ(result.errors, c.errors) << c.args[0];
        // Only the unmatched cases must print nothing; the matching "-- NOTES" case runs with Q
        // and so sends a quit.
        if (c.status == 2) {
            EXPECT_EQ(result.output, "") << c.args[0];
        }
    }
}

TEST_F(RunSequence, UnreachableDesktopReadsAsNoMatchAndReleasesNothing) {
    ScriptConnectFails();
    ScriptSnapshot({{11, "Text Editor"}});
    RunResult result = RunWith({"editor", "SQ", "5"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    // The failed connection still leads to a snapshot, which comes back empty. SQ adds a second
    // one, and no sleep follows although 5 seconds were allowed. Neither release call appears,
    // since there is no queue or connection to give back.
    EXPECT_EQ(ScriptRecord(),
              (std::vector<std::string>{"connect", "queue", "snapshot", "snapshot"}));
}

// A desktop seen only in part (its own windows listed to no one but programs it grants): a quit
// run never says that every window went, nor that none matched; a search alone still answers
// for what it saw. The lines are those of what was seen.
TEST_F(RunSequence, APartlySeenDesktopNeverEndsAQuitRunWithAllGone) {
    // Status 3 is expected wherever Q is among the modes, with or without a match and even at
    // timeout 0. Without Q the usual 0 and 2 remain.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* output;
    } cases[] = {
        {{"editor", "Q", "5"}, 3, "Sending quit command to 'Text Editor'\n"},
        {{"nomatch", "Q", "5"}, 3, ""},
        {{"editor", "Q", "0"}, 3, "Sending quit command to 'Text Editor'\n"},
        {{"editor", "SQ", "-1"},
         3,
         "Sending save command to 'Text Editor'\nSending quit command to 'Text Editor'\n"},
        {{"editor"}, 0, ""},
        {{"nomatch"}, 2, ""},
        {{"editor", "S"}, 0, "Sending save command to 'Text Editor'\n"},
    };
    for (const auto& c : cases) {
        ScriptReset();
        ScriptPartlySeen();
        // The window is there at the first look and gone at the second, so what keeps the quit
        // runs from ending in 0 is the partial view, not a window that stayed.
        ScriptSnapshot({{11, "Text Editor"}});
        ScriptSnapshot({});
        RunResult result = RunWith(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(result.output, c.output) << c.args[0] << " " << c.args.size();
    }
}

struct OptionCase {
    std::vector<std::string> args;
    bool save;
    bool quit;
    int32_t polls;
};

TEST(ParseArguments, ModesAndTimeouts) {
    // A poll stands for 500 ms, so polls are seconds * 1000 / 500: "30" gives 60, and a missing
    // timeout counts as 60 s, giving 120. Without Q the count stays 0 whatever the timeout. Mode
    // letters count in either case and at any position. Number reading skips leading blanks, takes
    // one sign and stops at the first non-digit: "7.5" reads as 7 and gives 14, while "abc" and "-
    // 3" read as 0. The largest value that fits is 2147483, as 2147483000 is below INT32_MAX;
    // 2147484 is clamped, giving 4294967 polls.
    const OptionCase cases[] = {
        {{"x"}, false, false, 0},
        {{"x", "SQ"}, true, true, 120},
        {{"x", "sq"}, true, true, 120},
        {{"x", "qs"}, true, true, 120},
        {{"x", "xsQ"}, true, true, 120},
        {{"x", "Qx"}, false, true, 120},
        {{"x", "S"}, true, false, 0},
        {{"x", "S", "30"}, true, false, 0},
        {{"x", "30"}, false, false, 0},
        {{"x", ""}, false, false, 0},
        {{"x", "Q", "30"}, false, true, 60},
        {{"x", "Q", "0"}, false, true, 0},
        {{"x", "Q", "abc"}, false, true, 0},
        {{"x", "Q", "7.5"}, false, true, 14},
        {{"x", "Q", "-5"}, false, true, -10},
        {{"x", "Q", "-1"}, false, true, -2},
        {{"x", "Q", "+3"}, false, true, 6},
        {{"x", "Q", " \t12abc"}, false, true, 24},
        {{"x", "Q", "\t-3"}, false, true, -6},
        {{"x", "Q", "0x10"}, false, true, 0},
        {{"x", "Q", "+"}, false, true, 0},
        {{"x", "Q", "-"}, false, true, 0},
        {{"x", "Q", "- 3"}, false, true, 0},
        {{"x", "Q", "2147483"}, false, true, 4294966},
        // Past 2147483 s the millisecond value saturates at the 32-bit limits.
        {{"x", "Q", "2147484"}, false, true, INT32_MAX / 500},
        {{"x", "Q", "2147483647"}, false, true, INT32_MAX / 500},
        {{"x", "Q", "99999999999999999999"}, false, true, INT32_MAX / 500},
        {{"x", "Q", "-2147483648"}, false, true, INT32_MIN / 500},
        {{"x", "Q", "-99999999999999999999"}, false, true, INT32_MIN / 500},
    };
    for (const OptionCase& c : cases) {
        // Each case gets its own argument vector, because parsing folds the search string in
        // place.
        std::vector<std::string> all = {"aq"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        Argv argv(all);
        RunOptions options{};
        // ASSERT rather than EXPECT: if parsing fails, the fields checked below mean nothing.
        ASSERT_TRUE(ParseArguments(argv.argc(), argv.argv(), &options));
        std::string label = c.args.size() > 1 ? c.args[1] : "";
        if (c.args.size() > 2)
            label += " " + c.args[2];
        EXPECT_EQ(options.sendSave, c.save) << label;
        EXPECT_EQ(options.sendQuit, c.quit) << label;
        EXPECT_EQ(options.pollCount, c.polls) << label;
    }
}

TEST(ParseArguments, FoldsTheSearchStringInPlace) {
    char program[] = "appquit";
    // A writable array, not a literal, because the parser changes these bytes.
    char search[] = "Text EDITOR \xC3\x89";
    char* argv[] = {program, search, nullptr};
    RunOptions options{};
    ASSERT_TRUE(ParseArguments(2, argv, &options));
    // Both sides are char pointers, so this compares addresses: the options point into the
    // argument itself, which must therefore outlive them.
    EXPECT_EQ(options.searchString, search);
    // The last two bytes are a UTF-8 capital and stay as they are, since only A to Z are folded.
    EXPECT_STREQ(search, "text editor \xC3\x89");
}

} // namespace

namespace {

TEST_F(RunSequence, HostileCommandLines) {
    ScriptSnapshot({{1, "Text Editor"}, {2, "caf\xC3\xA9 \xFF\xFE"}});
    // 1 << 20 makes a search of 1,048,576 bytes, far longer than any title.
    std::string huge(1 << 20, 'e');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    // Bytes that are not valid UTF-8 must match and print unchanged. The empty search matches both
    // windows. A mode of 1000 x's and an s still means save, and "-0" is a zero timeout. Percent
    // signs are plain text to search for, never a format.
    const Case cases[] = {
        {{huge}, 2, ""},
        {{huge, "SQ", "5"}, 2, ""},
        {{"\xFF\xFE"}, 0, ""},
        {{"\xC3\xA9 \xFF", "Q", "0"}, 0, "Sending quit command to 'caf\xC3\xA9 \xFF\xFE'\n"},
        {{"", "q", "0"},
         0,
         "Sending quit command to 'Text Editor'\nSending quit command to 'caf\xC3\xA9 \xFF\xFE'\n"},
        {{"editor", std::string(1000, 'x') + "s", "0"},
         0,
         "Sending save command to 'Text Editor'\n"},
        {{"editor", "\xFFQ\xFF", "-0"}, 0, "Sending quit command to 'Text Editor'\n"},
        {{"%s%n", "SQ", "%n"}, 2, ""},
    };
    for (const Case& c : cases) {
        ScriptReset();
        ScriptSnapshot({{1, "Text Editor"}, {2, "caf\xC3\xA9 \xFF\xFE"}});
        RunResult result = RunWith(c.args);
        // The label is cut to 20 bytes so that a failure with the huge search stays readable.
        EXPECT_EQ(result.status, c.status) << c.args[0].substr(0, 20);
        EXPECT_EQ(result.output, c.output) << c.args[0].substr(0, 20);
    }
}

} // namespace
