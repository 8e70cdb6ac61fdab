// The rules of the judge, one row per rule and per fault seen on a real desktop.
#include <gtest/gtest.h>

#include <vector>

#include "platform/judge.h"
#include "platform/win32/window_facts.h"

namespace {

constexpr uint32_t kRunPid = 500, kShellPid = 400, kOtherPid = 900;

TEST(Judge, AnXWindowIsATaskWhenATaskbarShowsItAndItDoesNotHostTheRun) {
    RunHosts hosts = {{kRunPid, kShellPid}, 2};
    const struct {
        const char* what;
        std::vector<WindowType> types;
        bool skipsTaskbar, dialog, holdsRun;
        uint32_t pid;
        bool ofAnotherMachine;
        bool task;
    } cases[] = {
        {"no type", {}, false, false, false, kOtherPid, false, true},
        {"normal", {kTypeNormal}, false, false, false, kOtherPid, false, true},
        {"a dock", {kTypeNotShown}, false, false, false, kOtherPid, false, false},
        {"an unknown type, then a dock",
         {kTypeUnknown, kTypeNotShown},
         false,
         false,
         false,
         0,
         false,
         false},
        {"the first known type decides",
         {kTypeNormal, kTypeNotShown},
         false,
         false,
         false,
         0,
         false,
         true},
        {"only unknown types", {kTypeUnknown, kTypeUnknown}, false, false, false, 0, false, true},
        {"skips the taskbar", {kTypeNormal}, true, false, false, kOtherPid, false, false},
        // KWrite's "Save Documents" on Plasma and LXQt: its main window is the task.
        {"a dialog of another client window",
         {kTypeNormal},
         false,
         true,
         false,
         kOtherPid,
         false,
         false},
        {"WINDOWID's window", {}, false, false, true, 0, false, false},
        {"of the run's shell", {}, false, false, false, kShellPid, false, false},
        {"of the run itself", {}, false, false, false, kRunPid, false, false},
        {"the same pid on another machine", {}, false, false, false, kShellPid, true, true},
        {"no pid", {}, false, false, false, 0, false, true},
    };
    for (const auto& c : cases) {
        XWindowFacts facts = {c.types.data(),    static_cast<int>(c.types.size()),
                              c.skipsTaskbar,    c.dialog,
                              c.holdsRun,        c.pid,
                              c.ofAnotherMachine};
        EXPECT_EQ(XWindowIsTask(facts, hosts), c.task) << c.what;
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
}

} // namespace
