// Matching: byte-wise folding, substring tests on every entry in list order, and a snapshot that
// stays within its buffer whatever the desktop reports.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/title_field.h"
#include "tests/run_helpers.h"

namespace {

TEST(Folding, OnlyAsciiLettersChangeCase) {
    char all[256];
    for (int b = 1; b < 256; ++b)
        all[b - 1] = static_cast<char>(b);
    all[255] = '\0';
    char lower[256];
    char upper[256];
    std::memcpy(lower, all, sizeof all);
    std::memcpy(upper, all, sizeof all);
    EXPECT_EQ(FoldToLower(lower), lower);
    EXPECT_EQ(FoldToUpper(upper), upper);
    for (int b = 1; b < 256; ++b) {
        unsigned char l = static_cast<unsigned char>(lower[b - 1]);
        unsigned char u = static_cast<unsigned char>(upper[b - 1]);
        EXPECT_EQ(l, b >= 'A' && b <= 'Z' ? b + 0x20 : b) << "byte " << b;
        EXPECT_EQ(u, b >= 'a' && b <= 'z' ? b - 0x20 : b) << "byte " << b;
    }
}

struct MatchCase {
    const char* name;
    std::string search;
    std::vector<std::string> titles;
    std::vector<std::string> saved; // the handles asked to save, in order
};

// With mode S every match gets a save request, so the posts show exactly which entries matched.
TEST_F(ScriptedRun, MatchesEveryEntryWhoseTitleContainsTheSearch) {
    const MatchCase cases[] = {
        {"case of A-Z ignored",
         "edit",
         {"Text Editor", "EDITOR", "My edit window", "Calc"},
         {"1", "2", "3"}},
        {"search folded too", "EdIt", {"text editor"}, {"1"}},
        {"accented capital not folded",
         "\xC3\xA9"
         "dit",
         {"\xC3\x89"
          "DIT",
          "\xC3\xA9"
          "dit"},
         {"2"}},
        {"Latin-1 bytes compared exactly", "caf\xE9", {"CAF\xC9", "caf\xE9"}, {"2"}},
        {"empty search matches all, empty title too", "", {"a", "", "b"}, {"1", "2", "3"}},
        {"empty title matches no text", "a", {""}, {}},
        {"search longer than any title", "text editor - notes - more", {"Text Editor - notes"}, {}},
        {"duplicates both match, in list order", "notes", {"Notes", "Calc", "notes"}, {"1", "3"}},
        {"a 63-byte title matches at its end", "yz", {std::string(61, 'x') + "yz"}, {"1"}},
    };
    for (const MatchCase& c : cases) {
        ScriptReset();
        std::vector<ScriptedWindow> windows;
        for (size_t i = 0; i < c.titles.size(); ++i)
            windows.push_back({static_cast<HWND>(i + 1), c.titles[i]});
        ScriptSnapshot(windows);
        RunResult result = RunWith({c.search, "S"});
        std::vector<std::string> expected;
        for (const std::string& hwnd : c.saved)
            expected.push_back("save " + hwnd);
        EXPECT_EQ(Posts(), expected) << c.name;
        EXPECT_EQ(result.status, c.saved.empty() ? 2 : 0) << c.name;
        // A desktop whose titles all miss ends the look early: it must read them as the run does.
        std::string folded = c.search;
        FoldToLower(&folded[0]);
        for (size_t i = 0; i < c.titles.size(); ++i) {
            bool saved =
                std::find(c.saved.begin(), c.saved.end(), std::to_string(i + 1)) != c.saved.end();
            EXPECT_EQ(TitleHolds(c.titles[i].c_str(), folded.c_str()), saved)
                << c.name << ", title " << i + 1;
        }
    }
}

TEST_F(ScriptedRun, SnapshotStaysWithinItsBufferWhateverTheDesktopClaims) {
    // A full field with no terminator, then a count far beyond what the buffer holds.
    SWENTRY entry;
    std::memset(&entry, 'x', sizeof entry);
    entry.swctl.hwnd = 9;
    ScriptRawEntry(entry);
    ScriptClaimedCount(100000);
    RunResult result = RunWith({"xxx", "S"});
    EXPECT_EQ(result.status, 0);
    // The first entry, cut at 63 bytes; the rest of the buffer holds no match.
    EXPECT_EQ(Posts(), std::vector<std::string>{"save 9"});
    EXPECT_EQ(result.output, "Sending save command to '" + std::string(63, 'x') + "'\n");
}

TEST_F(ScriptedRun, AtMost319EntriesAreExamined) {
    std::vector<ScriptedWindow> windows;
    for (HWND i = 1; i <= 400; ++i)
        windows.push_back({i, "Doc " + std::to_string(i)});
    ScriptSnapshot(windows);
    RunWith({"doc", "S"});
    std::vector<std::string> posts = Posts();
    ASSERT_EQ(posts.size(), 319u);
    EXPECT_EQ(posts.front(), "save 1");
    EXPECT_EQ(posts.back(), "save 319");
}

} // namespace
