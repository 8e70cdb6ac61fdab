// The rules of the judge, one row per rule and per fault seen on a real desktop.
#include <gtest/gtest.h>

#include <vector>

#include "platform/judge.h"

namespace {

constexpr uint32_t kRunPid = 500, kShellPid = 400, kOtherPid = 900;

TEST(Judge, AnXWindowIsATaskWhenATaskbarShowsItAndItDoesNotHostTheRun) {
    RunHosts hosts = {{kRunPid, kShellPid}, 2};
    const struct {
        const char* what;
        std::vector<WindowType> types;
        bool skipsTaskbar, holdsRun;
        uint32_t pid;
        bool ofAnotherMachine;
        bool task;
    } cases[] = {
        {"no type", {}, false, false, kOtherPid, false, true},
        {"normal", {kTypeNormal}, false, false, kOtherPid, false, true},
        {"a dock", {kTypeNotShown}, false, false, kOtherPid, false, false},
        {"an unknown type, then a dock",
         {kTypeUnknown, kTypeNotShown},
         false,
         false,
         0,
         false,
         false},
        {"the first known type decides",
         {kTypeNormal, kTypeNotShown},
         false,
         false,
         0,
         false,
         true},
        {"only unknown types", {kTypeUnknown, kTypeUnknown}, false, false, 0, false, true},
        {"skips the taskbar", {kTypeNormal}, true, false, kOtherPid, false, false},
        {"WINDOWID's window", {}, false, true, 0, false, false},
        {"of the run's shell", {}, false, false, kShellPid, false, false},
        {"of the run itself", {}, false, false, kRunPid, false, false},
        {"the same pid on another machine", {}, false, false, kShellPid, true, true},
        {"no pid", {}, false, false, 0, false, true},
    };
    for (const auto& c : cases) {
        XWindowFacts facts = {c.types.data(), static_cast<int>(c.types.size()),
                              c.skipsTaskbar, c.holdsRun,
                              c.pid,          c.ofAnotherMachine};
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

} // namespace
