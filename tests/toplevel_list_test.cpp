// The Wayland toplevel list as the compositor's events build it: what a snapshot holds after a
// sequence of announcements, titles, `done`s and closes, and the ids that stand for handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wayland/toplevel_list.h"

namespace {

// Replays compositor events against the toplevel list and compares the titles that a snapshot then
// holds. An announcement returns an id, the later events name the toplevel by that id, and Listed
// takes the snapshot into this shared block. The list itself outlives a test, so each test or
// table case ends by forgetting all toplevels; otherwise they would show up in the next one's
// snapshot.
DesktopWindows block;

// Only the entries that StoreToplevels reports as written are read, since the block may still hold
// titles of an earlier snapshot behind them.
std::vector<std::string> Listed(ULONG capacity = SWBLOCK_MAX_ENTRIES) {
    ULONG n = StoreToplevels(block.windows, capacity);
    std::vector<std::string> titles;
    for (ULONG i = 0; i < n; ++i)
        titles.push_back(block.windows[i].title);
    return titles;
}

void Forget() {
    ForgetToplevels();
}

// Handles are only compared, never used: any distinct addresses do.
char handles[8];

// toplevel indexes both handles and the ids of the running case, so it must stay below 8.
struct Step {
    char event; // a: announced, t: title, l: a long title, d: done, c: closed,
                // h: skips the taskbar ("1") or has a parent ("2"), s: no longer
    int toplevel;
    // For h and s this is the reason's number and must be given: it goes through std::stoul, which
    // throws on an empty string.
    const char* title = "";
};

struct ListCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> listed;
};

// Order is that of announcement, not of the first done: toplevel 1 is done first, yet "a" comes
// before "b". A title waits for the next done, while hiding and showing take effect without one.
// The two reasons to hide are kept apart, so lifting the first leaves a toplevel out while the
// second holds.
TEST(ToplevelList, EventsMakeTheList) {
    const std::string a62(62, 'a');
    const ListCase cases[] = {
        {"in announcement order",
         {{'a', 0}, {'a', 1}, {'t', 1, "b"}, {'d', 1}, {'t', 0, "a"}, {'d', 0}},
         {"a", "b"}},
        {"not before its first done", {{'a', 0}, {'t', 0, "a"}}, {}},
        {"untitled", {{'a', 0}, {'d', 0}}, {""}},
        {"title as of the latest done",
         {{'a', 0}, {'t', 0, "one"}, {'d', 0}, {'t', 0, "two"}},
         {"one"}},
        {"closed left out", {{'a', 0}, {'d', 0}, {'a', 1}, {'d', 1}, {'c', 0}}, {""}},
        {"events after closed ignored",
         {{'a', 0}, {'t', 0, "x"}, {'d', 0}, {'c', 0}, {'t', 0, "y"}, {'d', 0}},
         {}},
        {"a handle reused after close is a new toplevel",
         {{'a', 0}, {'t', 0, "old"}, {'d', 0}, {'c', 0}, {'a', 0}, {'t', 0, "new"}, {'d', 0}},
         {"new"}},
        {"cut at a character", {{'a', 0}, {'l', 0}, {'d', 0}}, {a62}},
        {"hidden left out, in place when shown again",
         {{'a', 0},
          {'t', 0, "a"},
          {'d', 0},
          {'a', 1},
          {'t', 1, "b"},
          {'d', 1},
          {'h', 0, "1"},
          {'a', 2},
          {'t', 2, "c"},
          {'d', 2}},
         {"b", "c"}},
        {"shown again", {{'a', 0}, {'h', 0, "1"}, {'t', 0, "a"}, {'d', 0}, {'s', 0, "1"}}, {"a"}},
        {"out while any reason holds",
         {{'a', 0}, {'d', 0}, {'h', 0, "1"}, {'h', 0, "2"}, {'s', 0, "1"}},
         {}},
    };
    // The é takes bytes 63 and 64. A plain cut after 63 bytes would keep half of it, so the listed
    // title is expected to end at the 62 letters before it.
    const std::string longTitle = a62 + "\xC3\xA9 and more";
    for (const ListCase& c : cases) {
        HWND ids[8] = {};
        for (const Step& step : c.steps) {
            HWND id = ids[step.toplevel];
            // Announcing replaces the id in its slot, so later steps on a reused handle reach the
            // new toplevel and not the closed one.
            if (step.event == 'a')
                ids[step.toplevel] = ToplevelAnnounced(&handles[step.toplevel]);
            else if (step.event == 't')
                ToplevelTitle(id, step.title);
            else if (step.event == 'l')
                ToplevelTitle(id, longTitle.c_str());
            else if (step.event == 'd')
                ToplevelDone(id);
            else if (step.event == 'h' || step.event == 's')
                (std::stoul(step.title) == 1 ? ToplevelSkipsTaskbar
                                             : ToplevelHasParent)(id, step.event == 'h');
            else
                ToplevelClosed(id);
        }
        EXPECT_EQ(Listed(), c.listed) << c.name;
        Forget();
    }
}

// The same address is announced twice, so only the id tells the two toplevels apart: a late use of
// the first id must not reach the second.
TEST(ToplevelList, IdsAreNeverReusedAndNameOnlyLiveToplevels) {
    HWND first = ToplevelAnnounced(&handles[0]);
    EXPECT_EQ(ToplevelHandle(first), &handles[0]);
    ToplevelClosed(first);
    EXPECT_EQ(ToplevelHandle(first), nullptr);
    HWND second = ToplevelAnnounced(&handles[0]);
    EXPECT_NE(second, first);
    EXPECT_EQ(ToplevelHandle(second), &handles[0]);
    EXPECT_EQ(ToplevelHandle(0), nullptr);
    EXPECT_EQ(ToplevelHandle(second + 1), nullptr);
    ForgetToplevels();
    EXPECT_EQ(ToplevelHandle(second), nullptr);
}

TEST(ToplevelList, ManyToplevels) {
    std::vector<char> many(5000);
    std::vector<HWND> ids;
    for (char& handle : many)
        if (HWND id = ToplevelAnnounced(&handle)) {
            // The title is the number of ids taken so far, so ids[i] is titled i, which the
            // expected lists below rely on.
            ToplevelTitle(id, std::to_string(ids.size()).c_str());
            ToplevelDone(id);
            ids.push_back(id);
        }
    ASSERT_EQ(ids.size(), 4096u) << "a full list takes no more";
    // A snapshot smaller than the list keeps the oldest: titles 0 to 318.
    std::vector<std::string> listed = Listed(319);
    ASSERT_EQ(listed.size(), 319u);
    EXPECT_EQ(listed.front(), "0");
    EXPECT_EQ(listed.back(), "318");

    // Closing makes room again, and the order holds.
    for (size_t i = 0; i < 4086; ++i)
        ToplevelClosed(ids[i]);
    // Ten of the 4096 are left, 4086 to 4095, so this one becomes the eleventh and last.
    HWND late = ToplevelAnnounced(&many[4999]);
    ASSERT_NE(late, 0u);
    ToplevelTitle(late, "late");
    ToplevelDone(late);
    EXPECT_EQ(ToplevelHandle(ids[4086]), &many[4086]);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"4086", "4087", "4088", "4089", "4090", "4091",
                                                  "4092", "4093", "4094", "4095", "late"}));

    // A record moved down by a snapshot is still found, as its neighbours are.
    ToplevelClosed(ids[4087]);
    // Called for its effect on the records, not its result: the rename and the close after it must
    // still reach the right ones.
    Listed();
    ToplevelTitle(ids[4095], "renamed");
    ToplevelDone(ids[4095]);
    ToplevelClosed(ids[4086]);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"4088", "4089", "4090", "4091", "4092", "4093",
                                                  "4094", "renamed", "late"}));
    Forget();
}

} // namespace
