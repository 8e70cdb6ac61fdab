// Delivery: save before quit for each match in list order, the outcome tables, and titles that
// cannot break a line or reach the terminal.
#include "tests/run_helpers.h"

namespace {

TEST_F(ScriptedRun, SaveThenQuitForEachMatchInListOrder) {
    // The window between the two matches shows that a title without the search text gets no
    // request and does not disturb the order.
    ScriptSnapshot({{5, "Text Editor - a"}, {6, "Calculator"}, {7, "Text Editor - b"}});
    RunResult result = RunWith({"text editor", "SQ", "0"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "Sending save command to 'Text Editor - a'\n"
                             "Sending quit command to 'Text Editor - a'\n"
                             "Sending save command to 'Text Editor - b'\n"
                             "Sending quit command to 'Text Editor - b'\n");
    // The printed lines could be right while the requests went elsewhere, so the window ids are
    // compared too.
    EXPECT_EQ(Posts(), (std::vector<std::string>{"save 5", "quit 5", "save 7", "quit 7"}));
}

// Every request of the pass goes out before any outcome is read, so that the desktop answers them
// together; each window's lines still carry its own outcomes, in the order of the requests.
TEST_F(ScriptedRun, APassPostsEverythingThenReportsEachOutcomeInOrder) {
    ScriptSnapshot({{5, "Doc a"}, {6, "Doc b"}, {7, "Doc c"}});
    // Windows 5 and 6 have one failing request and one that succeeds, and 7 has two failures, so
    // an outcome credited to the wrong request or window would change the output.
    ScriptPostError(5, WM_SAVEAPPLICATION, 0x00042001);
    ScriptPostError(6, WM_QUIT, 0x00041001);
    ScriptPostError(7, WM_SAVEAPPLICATION, 0x00042006);
    ScriptPostError(7, WM_QUIT, 0x00042006);
    RunResult result = RunWith({"doc", "SQ", "0"});
    EXPECT_EQ(result.output, "Sending save command to 'Doc a'\n"
                             "Error on save: 2001\n"
                             "Sending quit command to 'Doc a'\n"
                             "Sending save command to 'Doc b'\n"
                             "Sending quit command to 'Doc b'\n"
                             " Invalid window handle\n"
                             "Sending save command to 'Doc c'\n"
                             "Error on save: 2006\n"
                             "Sending quit command to 'Doc c'\n"
                             "Error on quit: 2006\n");
    // Cuts off the three calls before the pass and the two after it; a change in what a run calls
    // around its posts has to be matched here.
    std::vector<std::string> calls(ScriptRecord().begin() + 3, ScriptRecord().end() - 2);
    // Six posts, then six outcomes. The output alone would look the same if each post were
    // followed at once by its outcome.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"post save 5", "post quit 5", "post save 6", "post quit 6",
                                        "post save 7", "post quit 7", "outcome", "outcome",
                                        "outcome", "outcome", "outcome", "outcome"}));
}

struct OutcomeCase {
    // Set for both the save and the quit of a window, so one value is checked against both tables.
    ERRORID error;
    const char* saveLine; // after "Sending save ..."; "" for none
    // The two differ where the quit table has words for a code: 0x1001 is a bare number on save
    // but "Invalid window handle" on quit. Codes without words print in hex without padding, as
    // "ab".
    const char* quitLine;
};

TEST_F(ScriptedRun, PostOutcomesAreReportedByTheirTables) {
    const OutcomeCase cases[] = {
        {0, "", ""},
        {0x1051, "", ""},
        {0x1001, "Error on save: 1001\n", " Invalid window handle\n"},
        {0x1007, "Error on save: 1007\n", " Window not locked\n"},
        {0x2001, "Error on save: 2001\n", "Error on quit: 2001\n"},
        {0x00ab, "Error on save: ab\n", "Error on quit: ab\n"},
        // Only the low 16 bits count; the severity above them does not.
        {0x00041001, "Error on save: 1001\n", " Invalid window handle\n"},
        {0xFFFF1051, "", ""},
        {0x7FFF0000, "", ""},
    };
    for (const OutcomeCase& c : cases) {
        // Posts are counted at the end of each case, so those of the case before must not remain.
        ScriptReset();
        // Two windows of one title give the same lines twice, and the second set proves that the
        // run went on after the first window's errors.
        ScriptSnapshot({{3, "Doc"}, {4, "Doc"}});
        for (HWND hwnd : {3u, 4u}) {
            ScriptPostError(hwnd, WM_SAVEAPPLICATION, c.error);
            ScriptPostError(hwnd, WM_QUIT, c.error);
        }
        RunResult result = RunWith({"doc", "SQ", "0"});
        std::string one = std::string("Sending save command to 'Doc'\n") + c.saveLine +
                          "Sending quit command to 'Doc'\n" + c.quitLine;
        EXPECT_EQ(result.output, one + one) << std::hex << c.error;
        // A failed post changes neither the status nor the loop over the matches.
        EXPECT_EQ(result.status, 0) << std::hex << c.error;
        // Two windows times two requests, whatever the error.
        EXPECT_EQ(Posts().size(), 4u) << std::hex << c.error;
    }
}

TEST_F(ScriptedRun, NoModeLetterPostsNothing) {
    ScriptSnapshot({{3, "Doc"}});
    // None of the letters is S or Q, so the match is found and the run still succeeds, without a
    // line.
    RunResult result = RunWith({"doc", "xyz"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(Posts().empty());
}

TEST_F(ScriptedRun, PrintedTitlesStayOneHarmlessLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"red \x1b[31mdoc", "red ?[31mdoc"},
        {"two\nlines\r doc", "two?lines? doc"},
        {"del\x7f doc", "del? doc"},
        {"c1 \xC2\x9B"
         "31m doc",
         "c1 ?31m doc"},
        {"kept \xC2\xA0 \xC3\xA9 doc", "kept \xC2\xA0 \xC3\xA9 doc"},
        {"%s%n%x doc", "%s%n%x doc"},
        {"stray \xC2 doc", "stray \xC2 doc"},
        {"raw c1 \x9B"
         "31m doc",
         "raw c1 ?31m doc"},
        {"raw \x80\x9F doc", "raw ?? doc"},
        {"cut \xE2\x9B doc", "cut \xE2? doc"},
        {"wide \xE2\x9C\x93 \xF0\x9F\x98\x80 doc", "wide \xE2\x9C\x93 \xF0\x9F\x98\x80 doc"},
        {"latin1 \xE9\x9B doc", "latin1 \xE9? doc"},
    };
    std::vector<std::pair<std::string, std::string>> all(std::begin(cases), std::end(cases));
    // Every C1 control, as UTF-8 and as a raw byte: a terminal may act on any of them.
    for (int c1 = 0x80; c1 <= 0x9F; ++c1) {
        std::string utf8 = {'\xC2', static_cast<char>(c1)};
        all.push_back({"c1 " + utf8 + " doc", "c1 ? doc"});
        all.push_back({"raw " + utf8.substr(1) + " doc", "raw ? doc"});
    }
    for (const auto& c : all) {
        ScriptReset();
        ScriptSnapshot({{3, c.first}});
        RunResult result = RunWith({"doc", "Q", "0"});
        EXPECT_EQ(result.output, "Sending quit command to '" + c.second + "'\n") << c.second;
    }
}

} // namespace
