// Windows of the test's own X connection, with the type and state a client gives them, mapped
// in the order made: a window manager takes them in that order, so once the last is listed, the
// manager has dealt with every one before it (and each listed one is waited for as well).
#pragma once

#include <xcb/xcb.h>

#include <string>
#include <vector>

// A window to map, and whether a taskbar shows it.
struct WindowCase {
    const char* title;
    const char* property; // the atom list to set, if any
    std::vector<const char*> values;
    bool closeable;
    bool listed;
};

class TestWindows {
  public:
    // On the X server that display names; DISPLAY's when null.
    explicit TestWindows(const char* display = nullptr);
    ~TestWindows();
    // A mapped window; property names the atom list to set on it, if any. A window that is not
    // closeable says so in its Motif hints, as a client without a close button does.
    xcb_window_t Map(const std::string& title, const char* property = nullptr,
                     const std::vector<const char*>& values = {}, bool closeable = true);
    // Hides the window as a client does (ICCCM): unmapped, and a synthetic UnmapNotify on the
    // root so that a window manager hears of it even when its frame is not the parent.
    void Withdraw(xcb_window_t window);
    // Unmaps the window and maps it again, as a client that shows it anew.
    void Remap(xcb_window_t window);
    // Asks the window manager to iconify the window (ICCCM WM_CHANGE_STATE).
    void Iconify(xcb_window_t window);
    // WM_STATE's state, or -1 when the window has none.
    int WmState(xcb_window_t window);
    // How many windows the window manager's _NET_CLIENT_LIST still names, gone ones included.
    int ManagedCount();

  private:
    xcb_connection_t* c;
    xcb_screen_t* screen;
    std::vector<xcb_window_t> windows;
};
