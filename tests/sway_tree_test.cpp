// Reading sway's layout tree: which objects are views, what of each is kept, and what text is
// refused rather than half read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/sway/tree.h"

namespace {

// Feeds JSON texts to three readers and checks what they extract as well as whether they accept
// the text as a whole. ReadTree runs the tree reader and returns its verdict beside a copy of the
// views it filled, so the tree tests can compare both. The tests of command results and window
// events call their readers directly with a text and its length. Refused texts matter as much as
// good ones here: the tests also state what a reader leaves in its outputs when it says no.
struct Read {
    bool ok;
    std::vector<SwayView> views;
};

// The buffer is static and has room for 8 views, so the next call overwrites it; the vector is a
// copy of its first count entries and stays valid. count starts at 0 because the vector is built
// even when the reader refuses the text.
Read ReadTree(const std::string& text) {
    static SwayView views[8];
    size_t count = 0;
    bool ok = ReadSwayViews(text.data(), text.size(), views, 8, &count);
    return {ok, std::vector<SwayView>(views, views + count)};
}

// A trimmed tree as sway 1.7 sends it: an output, a workspace, a split container, and a
// floating view; only objects with a "pid" are views.
const char kTree[] = R"({"id": 1, "type": "root", "name": "root", "nodes": [
 {"id": 3, "type": "output", "name": "HEADLESS-1", "nodes": [
  {"id": 4, "type": "workspace", "name": "1", "nodes": [
   {"id": 9, "type": "con", "name": null, "layout": "splitv", "nodes": [
    {"id": 12, "type": "con", "name": "Editor \u2014 notes.txt", "pid": 4321,
     "app_id": "org.example.Editor", "shell": "xdg_shell", "window": null,
     "idle_inhibitors": {"user": "none", "application": "none"}, "nodes": []},
    {"id": 10, "type": "con", "name": "xterm", "pid": 77, "app_id": null, "shell": "xwayland",
     "window": 2097164, "window_properties": {"class": "XTerm", "title": "xterm",
     "transient_for": null}, "nodes": []}]}],
   "floating_nodes": [{"id": 15, "type": "floating_con", "name": "Save \"a\\b\"?",
     "pid": 4321, "shell": "xdg_shell", "window": null, "marks": [], "rect": {"x": -1.5e2}}]}]}]})";

// Views come out in the order of the text, at whatever depth they sit: containers 12, 10 and then
// the floating 15. Objects 1, 3, 4 and 9 have an id and a name but no pid, so they yield nothing.
TEST(SwayTree, KeepsEachViewsContainerTitleProcessAndClient) {
    Read read = ReadTree(kTree);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.views.size(), 3u);
    const SwayView& editor = read.views[0];
    EXPECT_EQ(editor.con, 12u);
    EXPECT_STREQ(editor.title, "Editor \xE2\x80\x94 notes.txt");
    EXPECT_EQ(editor.pid, 4321u);
    EXPECT_EQ(editor.identity, kIdentityNative);
    EXPECT_EQ(editor.xWindow, 0u);
    const SwayView& xterm = read.views[1];
    EXPECT_EQ(xterm.con, 10u);
    EXPECT_EQ(xterm.identity, kIdentityX);
    EXPECT_EQ(xterm.xWindow, 2097164u);
    EXPECT_STREQ(read.views[2].title, "Save \"a\\b\"?");
}

// Escapes become UTF-8: the pair d83d, de00 joins to U+1F600, four bytes, while a d800 without its
// second half becomes U+FFFD, the bytes EF BF BD. A null name and an empty one both read as an
// empty title.
TEST(SwayTree, TitlesAreDecodedAndCut) {
    struct Case {
        std::string name; // as JSON
        const char* title;
    } cases[] = {
        {"null", ""},
        {R"("")", ""},
        {R"("tab\there\nnew")", "tab\there\nnew"},
        {R"("\ud83d\ude00 smile")", "\xF0\x9F\x98\x80 smile"},
        {R"("lone \ud800 half")", "lone \xEF\xBF\xBD half"},
        {R"("raw é bytes")", "raw \xC3\xA9 bytes"},
        {"\"" + std::string(70, 'a') + "\"", nullptr},
    };
    for (const Case& c : cases) {
        // The name goes in as raw JSON, so a case brings its own quotes, and null can stand
        // without them.
        Read read = ReadTree(std::string(R"({"id": 5, "pid": 1, "name": )") + c.name + "}");
        ASSERT_TRUE(read.ok) << c.name;
        ASSERT_EQ(read.views.size(), 1u) << c.name;
        // A null title marks the overlong case: of its 70 letters, 63 are kept, and the tree is
        // still accepted.
        if (c.title)
            EXPECT_STREQ(read.views[0].title, c.title) << c.name;
        else
            EXPECT_EQ(std::string(read.views[0].title), std::string(63, 'a'));
    }
}

// The presence of the pid key makes a view, even when its value is null, but a view must have a
// whole number as its id or the entire text is refused. A view counts once its object is closed:
// the text cut short before the brace gives 0 views, the one with a brace too many gives 1 and is
// refused all the same. So a count above 0 does not mean that the text was good.
TEST(SwayTree, WhatIsNoViewOrNoTreeIsNotTakenForOne) {
    struct Case {
        std::string text;
        bool ok;
        size_t views;
    } cases[] = {
        {R"({"id": 5, "pid": null, "shell": "xdg_shell"})", true, 1}, // process unknown
        {R"({"id": 5, "pid": 9, "shell": "layer"})", true, 1},        // shell unknown
        {R"({"id": 5, "name": "workspace", "nodes": []})", true, 0},  // no view
        {R"({"pid": 9, "name": "no container"})", false, 0},          // no id to close by
        {R"({"id": 5.5, "pid": 9})", false, 0},                       // no whole id
        {R"({"id": 5, "pid": 9)", false, 0},                          // cut short
        {R"({"id": 5, "pid": 9}} )", false, 1},                       // trailing bytes
        {R"({"id": 5, "pid": 9, "name": "a)", false, 0},              // open string
        {R"({"id": 5, "pid": 9, "name": "bad \x escape"})", false, 0},
        {"", false, 0},
        {std::string(300, '['), false, 0}, // deeper than any tree
    };
    for (const Case& c : cases) {
        Read read = ReadTree(c.text);
        EXPECT_EQ(read.ok, c.ok) << c.text;
        EXPECT_EQ(read.views.size(), c.views) << c.text;
    }
    // An xdg view's "window" is no X window: only an xwayland view's is kept.
    Read native = ReadTree(R"({"id": 5, "pid": 9, "shell": "xdg_shell", "window": 42})");
    // Stops the test here when no view was read, as the next line would index an empty vector.
    ASSERT_EQ(native.views.size(), 1u);
    EXPECT_EQ(native.views[0].xWindow, 0u);
}

// Each object of the array gives one result, false when it has no success member; the words inside
// an error string do not count as one. An empty array, an object in place of the array and a
// success that is no boolean are refused. A text cut after its first object is refused too, yet
// that object's result stays counted.
TEST(SwayTree, EachCommandsResultIsReadInOrder) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<bool> succeeded;
    } cases[] = {
        {R"([ { "success" : true } ])", true, {true}},
        {R"([{"success": true}, {"success": true}])", true, {true, true}},
        {R"([{"success": false, "parse_error": false, "error": "No matching node."}])",
         true,
         {false}},
        {R"([{"success": true}, {"success": false}, {"success": true}])",
         true,
         {true, false, true}},
        {R"([{"error": "\"success\": true"}])", true, {false}},
        {R"([])", false, {}},
        {R"({"success": true})", false, {}},
        {R"([{"success": "true"}])", false, {}},
        {R"([{"success": true}, )", false, {true}},
    };
    for (const Case& c : cases) {
        bool succeeded[4];
        // 99 is a value no case expects, so the reader has to set the count itself, on refused
        // texts too. Left as it is, it would send the vector below far past the 4 entries of the
        // array.
        size_t count = 99;
        EXPECT_EQ(ReadSwayCommandResults(c.text, std::strlen(c.text), succeeded, 4, &count), c.ok)
            << c.text;
        EXPECT_EQ(std::vector<bool>(succeeded, succeeded + count), c.succeeded) << c.text;
    }
}

// The wait reads which window an event is about, and what changed of it.
TEST(SwayTree, AWindowEventNamesItsContainer) {
    struct Case {
        const char* text;
        bool ok;
        const char* change;
        uint32_t con;
    } cases[] = {
        {R"({ "change": "close", "container": { "id": 3909, "type": "con", "name": "Ev doc", )"
         R"("nodes": [ ], "floating_nodes": [ ], "pid": 11571, "shell": "xdg_shell" } })",
         true, "close", 3909},
        {R"({"container": {"id": 7, "pid": 2, "name": null}, "change": "title"})", true, "title",
         7},
        // A change longer than the field is cut, and so names no change the wait knows.
        {R"({"change": "fullscreen_mode", "container": {"id": 8, "pid": 2}})", true, "fullsc", 8},
        {R"({"change": "close", "container": {"id": 5, "type": "workspace"}})", false, "close", 0},
        {R"({"change": "close"})", false, "close", 0},
        {R"({"change": "close", "container": {"id": 5, "pid": 2})", false, "close", 5},
        {R"([{"change": "close"}])", false, "", 0},
    };
    for (const Case& c : cases) {
        // Room for six characters and the NUL, which is why fullscreen_mode arrives as "fullsc".
        char change[7];
        SwayView view = {};
        EXPECT_EQ(ReadSwayWindowEvent(c.text, std::strlen(c.text), change, sizeof change, &view),
                  c.ok)
            << c.text;
        // Compared for refused texts as well, and the array is not initialised above: the reader
        // must leave a terminated string there in every case, empty when the text is no object.
        EXPECT_STREQ(change, c.change) << c.text;
        if (c.ok) {
            EXPECT_EQ(view.con, c.con) << c.text;
        }
    }
}

} // namespace
