// The private desktop an integration run tests, one per run (--desktop=NAME): X11 on Xvfb with
// openbox, twm, mwm or no window manager, headless sway, headless KWin or headless GNOME Shell
// (with an Xvfb beside a compositor, for the choice of desktop). The cases every desktop shares
// (desktop_test.cpp) run on each, through the fixture below; what only one kind of desktop has
// comes in x11_test.cpp and wayland_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_windows.h"
#include "tests/support/wl_session.h"
#include "tests/support/x_session.h"

// The exit status of a run whose desktop this machine does not have: CTest reports it skipped.
constexpr int kDesktopMissing = 77;

// The order in which a new client learns of windows opened in turn.
enum WindowOrder {
    kOldestFirst,
    kNewestFirst,
    kAsStacked, // an ICCCM window manager, whose placing may reshuffle many windows
    kProbed,    // sway: newest first up to 1.11, oldest first from 1.12; seen when it starts
};

struct SessionDriver {
    const char* name;
    const char* windowManager; // X11: "openbox", "twm", "mwm", or "" for none; null on Wayland
    // Wayland: starts the compositor; null on X11.
    std::string (*startCompositor)(WaylandSession* session, bool xwayland);
    WindowOrder order;
    // Whether a save request reaches a client: X11's WM_SAVE_YOURSELF; no Wayland list has one.
    bool saves;
    // KWin, like Qt's QString::simplified(), makes each run of white space in a title one blank.
    bool simplifiesWhiteSpace;
    // What APPQUIT_DESKTOP calls the way appquit lists its windows: "x11", "wayland" (sway's
    // IPC, or the wlroots list), "kde" (Plasma's list) or "gnome" (our shell extension).
    const char* lister;
    const char* suites; // the test suites that apply, as a GoogleTest filter
    // A compositor that not every release packages (labwc is not in Debian 12): the program whose
    // absence skips the run; null for one that the tests' packages always bring.
    const char* optional;
};

extern const SessionDriver* driver;
extern WindowOrder windowOrder;   // the driver's, or the one probed
extern XSession xSession;         // the X11 desktop, or the Xvfb beside a compositor
extern WaylandSession compositor; // on Wayland

bool OnX11();
// Whether the driver's windows are listed as APPQUIT_DESKTOP=lister lists them.
bool ListedBy(const char* lister);

class Desktop : public testing::Test {
  protected:
    // Opens a sample client with exactly these flags and waits until the task list shows it as
    // listedAs (its title when empty).
    Client Open(const std::string& title, const std::vector<std::string>& flags,
                const std::string& listedAs = "");
    // The same for a client that takes every request the desktop can send: on X11 it lists
    // WM_DELETE_WINDOW and WM_SAVE_YOURSELF.
    Client OpenApp(const std::string& title, const std::vector<std::string>& flags,
                   const std::string& listedAs = "");
    // Runs the sample client that argv starts, titled and logging as a sample client does, and
    // waits until the task list shows it as listedAs (its title when empty). An X client of
    // Xwayland is told to show its windows anew (SIGUSR1) while the compositor does not list
    // them: sway 1.10 and 1.12 now and then never list an X window.
    Client Start(std::vector<std::string> argv, const std::string& title,
                 const std::vector<std::string>& flags, const std::string& listedAs,
                 bool ofXwayland = false);
    // Maps the windows, then a last one, on the X server that display names (DISPLAY's when
    // null), and checks that the task list and a run that asks every window to quit have exactly
    // those a taskbar shows, the last one among them.
    void ExpectOnlyTaskbarWindows(const char* display, const std::vector<WindowCase>& cases);
    // A run as a user of the session's X display would start it: beside a compositor, with
    // DISPLAY naming its Xwayland, as the compositor's user where it takes no other.
    ProcessResult AppquitWithXwayland(const std::vector<std::string>& args);
    // Waits until the task list shows the title.
    void WaitListed(const std::string& title);
    // A new log file in the session's folder.
    std::string NextLog();
    void TearDown() override;

    std::vector<pid_t> clients;
};

// Windows opened in turn, in the order a new run sees them.
std::vector<std::string> AsARunSees(std::vector<std::string> opened);

// main() of the integration tests: --desktop=NAME picks the driver.
int RunDesktopTests(int argc, char** argv);
