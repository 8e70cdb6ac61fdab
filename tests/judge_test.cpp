// The rules of the judge, one row per rule and per fault seen on a real desktop.
#include <gtest/gtest.h>

#include <vector>

#include "platform/judge.h"
#include "platform/win32/window_facts.h"

namespace {

constexpr uint32_t kRunPid = 500, kShellPid = 400, kOtherPid = 900;

TEST(Judge, AnXWindowIsATaskWhenATaskbarShowsIt) {
    const struct {
        const char* what;
        std::vector<WindowType> types;
        bool skipsTaskbar, dialog;
        bool task;
    } cases[] = {
        {"no type", {}, false, false, true},
        {"normal", {kTypeNormal}, false, false, true},
        {"a dock", {kTypeNotShown}, false, false, false},
        {"an unknown type, then a dock", {kTypeUnknown, kTypeNotShown}, false, false, false},
        {"the first known type decides", {kTypeNormal, kTypeNotShown}, false, false, true},
        {"only unknown types", {kTypeUnknown, kTypeUnknown}, false, false, true},
        {"skips the taskbar", {kTypeNormal}, true, false, false},
        // KWrite's "Save Documents" on Plasma and LXQt: its main window is the task.
        {"a dialog of another client window", {kTypeNormal}, false, true, false},
    };
    for (const auto& c : cases) {
        XWindowFacts facts = {c.types.data(), static_cast<int>(c.types.size()),
                              c.skipsTaskbar, c.dialog,
                              false,          kOtherPid,
                              false};
        EXPECT_EQ(XWindowIsTask(facts), c.task) << c.what;
    }
}

TEST(Judge, AToplevelIsATaskAsAWaylandTaskbarShowsIt) {
    const struct {
        const char* what;
        ToplevelTaskFacts facts;
        ToplevelShown shown;
    } cases[] = {
        {"plain", {false, false, false}, kToplevelTask},
        {"KWin's panel", {true, true, false}, kToplevelNoTask},
        {"skips the taskbar", {true, false, false}, kToplevelNoTask},
        {"a dialog", {false, false, true}, kToplevelNoTask},
        // KWin's desktop says so too, but no X window shows it.
        {"an X window without a close button", {false, true, false}, kToplevelTaskIfXShowsIt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToplevelIsTask(c.facts), c.shown) << c.what;
}

TEST(Judge, AWindowOfNoProcessIsOfTheHostsKindByItsAppId) {
    RunHostKinds kinds = {{"bash", "foot", "konsole", "ghostty"}, 4};
    const struct {
        const char* appId;
        bool ofKind;
    } cases[] = {
        {"foot", true},
        {"Foot", true},
        {"org.kde.konsole", true},
        {"com.mitchellh.ghostty", true},
        {"footclient", true},
        {"FootClient", true},
        {"footclients", false},
        {"client", false},
        {"org.gnome.Terminal", false},
        {"", false},
        {nullptr, false},
        {"foot.desktop.extra", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OfRunHostKind(c.appId, kinds), c.ofKind) << (c.appId ? c.appId : "null");
}

// phoc names the process of each toplevel of its ext list, which shares no id with the wlroots
// list that closes them: a wlroots toplevel takes a process only where its whole app id is one
// process in the other list, with as many toplevels; else it stays unknown, and is judged by kind.
TEST(Judge, AToplevelTakesTheProcessOfItsAppIdOnlyWhereThatIsSure) {
    const NamedToplevel named[] = {
        {"foot", kShellPid},  {"foot", kShellPid}, {"editor", kOtherPid}, {"editor", kRunPid},
        {nullptr, kOtherPid}, {"unnamed", 0},      {"late", kOtherPid},   {"gone", kOtherPid},
        {"gone", kOtherPid},  {"Foot", kOtherPid},
    };
    const struct {
        const char* appId;
        ULONG count; // in the wlroots list
        uint32_t pid;
    } cases[] = {
        {"foot", 2, kShellPid},  // footserver: two windows, one process
        {"editor", 2, 0},        // two processes of one app id
        {"", 1, kOtherPid},      // no app id is one too
        {nullptr, 1, kOtherPid}, //
        {"unnamed", 1, 0},       // a process phoc could not name
        {"late", 2, 0},          // a window not yet in the other list
        {"gone", 1, 0},          // one closed in the wlroots list first
        {"Foot", 1, kOtherPid},  // app ids are told apart by case
        {"absent", 1, 0},        //
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessOfAppId(c.appId, c.count, named, sizeof named / sizeof named[0]), c.pid)
            << (c.appId ? c.appId : "null") << " x" << c.count;
}

TEST(Judge, AnXWindowIsOfTheRunsHostsAsItsProcessAndWindowIdTell) {
    RunHosts hosts = {{kRunPid, kShellPid}, 2};
    const struct {
        const char* what;
        bool holdsRun;
        uint32_t pid;
        bool ofAnotherMachine;
        RunHostMark mark;
    } cases[] = {
        {"of the run's shell", false, kShellPid, false, {kShellPid, false, false}},
        {"of the run itself", false, kRunPid, false, {kRunPid, false, false}},
        {"of another process", false, kOtherPid, false, {0, false, false}},
        {"no pid", false, 0, false, {0, false, false}},
        {"the same pid on another machine", false, kShellPid, true, {0, false, false}},
        {"WINDOWID's window, of a host", true, kShellPid, false, {kShellPid, true, false}},
        {"WINDOWID's window, of no known process", true, 0, false, {0, true, false}},
        {"WINDOWID's window on another machine", true, kOtherPid, true, {0, true, false}},
        // A terminal started from another inherits its WINDOWID.
        {"WINDOWID's window, of a process that is no host",
         true,
         kOtherPid,
         false,
         {0, false, false}},
    };
    for (const auto& c : cases) {
        XWindowFacts facts = {nullptr, 0, false, false, c.holdsRun, c.pid, c.ofAnotherMachine};
        RunHostMark mark = XWindowRunHost(facts, hosts);
        EXPECT_EQ(mark.process, c.mark.process) << c.what;
        EXPECT_EQ(mark.holdsRun, c.mark.holdsRun) << c.what;
    }
    EXPECT_EQ(ProcessRunHost(kShellPid, hosts).process, kShellPid);
    EXPECT_EQ(ProcessRunHost(kOtherPid, hosts).process, 0u);
    EXPECT_EQ(ProcessRunHost(0, RunHosts{{0}, 1}).process, 0u);
}

// xfce4-terminal, gnome-terminal and Emacs serve all their windows from one process: leaving out
// that process's windows hid every other window of it.
TEST(Judge, OnlyTheWindowThatHostsTheRunIsLeftOutWhereItIsKnown) {
    constexpr uint32_t kTerminal = kShellPid, kOuterTerminal = 300;
    const struct {
        const char* what;
        std::vector<RunHostMark> marks; // window i is numbered i + 1
        std::vector<HWND> kept, unsure;
    } cases[] = {
        {"no host", {{0, false, false}, {0, false, false}}, {1, 2}, {}},
        {"the terminal's only window", {{0, false, false}, {kTerminal, false, false}}, {1}, {}},
        {"WINDOWID among the terminal's windows",
         {{kTerminal, false, false}, {kTerminal, true, false}, {kTerminal, false, false}},
         {1, 3},
         {}},
        {"several windows, none known to host",
         {{kTerminal, false, false}, {0, false, false}, {kTerminal, false, false}},
         {2},
         {1, 3}},
        {"WINDOWID of no known process", {{0, true, false}, {0, false, false}}, {2}, {}},
        {"an outer terminal's window, and the inner one's by WINDOWID",
         {{kOuterTerminal, false, false}, {kTerminal, true, false}, {kTerminal, false, false}},
         {3},
         {}},
        {"two hosts of several windows each",
         {{kOuterTerminal, false, false},
          {kTerminal, false, false},
          {kOuterTerminal, false, false},
          {kTerminal, false, false}},
         {},
         {1, 2, 3, 4}},
        // The wlroots list names no process: a window of the terminal's kind may be the run's.
        {"of the hosts' kind, no process named",
         {{0, false, true}, {0, false, false}, {0, false, true}},
         {2},
         {1, 3}},
        {"of the kind, and of a known process",
         {{kTerminal, true, true}, {0, false, false}},
         {2},
         {}},
    };
    for (const auto& c : cases) {
        std::vector<DesktopWindow> windows(c.marks.size()), unsure(c.marks.size());
        for (size_t i = 0; i < windows.size(); ++i) {
            windows[i].id = static_cast<HWND>(i + 1);
            windows[i].host = c.marks[i];
        }
        ULONG unsureCount = 99;
        ULONG kept = LeaveOutRunHosts(windows.data(), static_cast<ULONG>(windows.size()),
                                      unsure.data(), &unsureCount);
        std::vector<HWND> keptIds, unsureIds;
        for (ULONG i = 0; i < kept; ++i)
            keptIds.push_back(windows[i].id);
        for (ULONG i = 0; i < unsureCount; ++i)
            unsureIds.push_back(unsure[i].id);
        EXPECT_EQ(keptIds, c.kept) << c.what;
        EXPECT_EQ(unsureIds, c.unsure) << c.what;
    }
}

// A Wayland compositor asked to close an X window that lacks WM_DELETE_WINDOW kills its client:
// every row where that could happen must keep the close away from the compositor.
TEST(Judge, ACompositorClosesOnlyWhereNoXClientCanBeKilled) {
    constexpr HWND kTied = 0x400001;
    const struct {
        const char* what;
        Identity identity;
        HWND xWindow;
        DesktopRequest request;
        XView view;
        Knowledge everyXTakesQuit;
        RequestWay way;
    } cases[] = {
        {"tied to its X window: quit as on X11", kIdentityX, kTied, kRequestQuit, kXRead, kKnownNo,
         kThroughX},
        {"tied by its title: save as on X11", kIdentityUnknown, kTied, kRequestSave, kXRead,
         kKnownNo, kThroughX},
        {"native: closed by the compositor", kIdentityNative, 0, kRequestQuit, kXRead, kKnownNo,
         kThroughCompositor},
        {"native, X unread", kIdentityNative, 0, kRequestQuit, kXUnread, kNotKnown,
         kThroughCompositor},
        {"native: no save request exists", kIdentityNative, 0, kRequestSave, kNoXClient, kNotKnown,
         kRefused},
        {"an X client's, not found among the X windows", kIdentityX, 0, kRequestQuit, kXRead,
         kKnownYes, kRefused},
        {"an X client's, X unread", kIdentityX, 0, kRequestQuit, kXUnread, kNotKnown, kRefused},
        {"unknown, no X client", kIdentityUnknown, 0, kRequestQuit, kNoXClient, kNotKnown,
         kThroughCompositor},
        {"unknown, X unread (glxgears may be behind it)", kIdentityUnknown, 0, kRequestQuit,
         kXUnread, kNotKnown, kRefused},
        {"unknown, X read: the protocols are asked", kIdentityUnknown, 0, kRequestQuit, kXRead,
         kNotKnown, kNeedsProtocols},
        {"unknown, every X window takes the close", kIdentityUnknown, 0, kRequestQuit, kXRead,
         kKnownYes, kThroughCompositor},
        {"unknown, an X window without WM_DELETE_WINDOW", kIdentityUnknown, 0, kRequestQuit, kXRead,
         kKnownNo, kRefused},
        {"unknown, save", kIdentityUnknown, 0, kRequestSave, kXRead, kKnownYes, kRefused},
    };
    for (const auto& c : cases) {
        ToplevelFacts toplevel = {c.identity, c.xWindow};
        EXPECT_EQ(WayOfRequest(toplevel, c.request, c.view, c.everyXTakesQuit), c.way) << c.what;
    }
}

// sway, GNOME Shell and KWin 5 make the X sockets themselves; KWin 6's wrapper makes them; an
// Xwayland started by the user beside the session (`Xwayland :7`) is no compositor's.
TEST(Judge, AnXDisplayIsTheCompositorsOnlyWhenItsListenerIs) {
    constexpr uint32_t kCompositor = 700, kWrapper = 650, kShell = 300, kXwayland = 710;
    const struct {
        const char* what;
        XListenerFacts facts;
        bool ours;
    } cases[] = {
        {"the compositor listens", {kCompositor, "sway", 1, kCompositor, kShell}, true},
        {"KWin's wrapper, the compositor's parent",
         {kWrapper, "kwin_wayland_wr", kShell, kCompositor, kWrapper},
         true},
        {"another KWin's wrapper",
         {kWrapper, "kwin_wayland_wr", kShell, kCompositor, kShell},
         false},
        {"an Xwayland the compositor started",
         {kXwayland, "Xwayland", kCompositor, kCompositor, 1},
         true},
        {"an Xwayland started beside the session",
         {kXwayland, "Xwayland", kShell, kCompositor, 1},
         false},
        {"an Xvfb", {kXwayland, "Xvfb", kShell, kCompositor, 1}, false},
        {"the listener unknown", {0, "", 0, kCompositor, 1}, false},
        {"the compositor unknown", {kXwayland, "Xwayland", 1, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServesCompositorsX(c.facts), c.ours) << c.what;
}

// Windows: cloaking and virtual desktops cannot be made under wine, so the rule is held here.
TEST(Judge, AWindowsWindowIsATaskAsItsTaskbarShowsIt) {
    RunHosts hosts = {{40, 41}, 2};
    Win32WindowFacts shown = {};
    shown.process = 7;
    shown.visible = true;
    const struct {
        const char* what;
        void (*change)(Win32WindowFacts&);
        bool listed;
    } cases[] = {
        {"shown", [](Win32WindowFacts&) {}, true},
        {"hidden", [](Win32WindowFacts& w) { w.visible = false; }, false},
        {"owned", [](Win32WindowFacts& w) { w.owned = true; }, false},
        {"tool window", [](Win32WindowFacts& w) { w.toolWindow = true; }, false},
        {"owned app window", [](Win32WindowFacts& w) { w.owned = w.appWindow = true; }, true},
        {"shell's desktop", [](Win32WindowFacts& w) { w.shell = true; }, false},
        {"the run's console", [](Win32WindowFacts& w) { w.console = true; }, false},
        {"an ancestor's", [](Win32WindowFacts& w) { w.process = 41; }, false},
        {"a console", [](Win32WindowFacts& w) { w.ofAConsole = true; }, true},
        {"a console an ancestor started",
         [](Win32WindowFacts& w) {
             w.ofAConsole = true;
             w.consoleStarter = 40;
         },
         false},
        {"a console another started",
         [](Win32WindowFacts& w) {
             w.ofAConsole = true;
             w.consoleStarter = 8;
         },
         true},
        {"cloaked by its app", [](Win32WindowFacts& w) { w.cloaked = 1; }, false},
        {"cloaked by the shell", [](Win32WindowFacts& w) { w.cloaked = kCloakedByShell; }, false},
        {"on another desktop",
         [](Win32WindowFacts& w) {
             w.cloaked = kCloakedByShell;
             w.elsewhere = true;
         },
         true},
        {"cloaked twice, elsewhere",
         [](Win32WindowFacts& w) {
             w.cloaked = kCloakedByShell | 1;
             w.elsewhere = true;
         },
         false},
    };
    for (const auto& c : cases) {
        Win32WindowFacts window = shown;
        c.change(window);
        EXPECT_EQ(Win32WindowIsTask(window, hosts), c.listed) << c.what;
    }
    Win32WindowFacts console = shown;
    console.ofAConsole = true;
    EXPECT_TRUE(Win32WindowTakesQuit(shown));
    EXPECT_FALSE(Win32WindowTakesQuit(console));
}

} // namespace
