// What Windows tells of a top-level window, as the judge reads it: plain fields, so that the rule
// is built and tested without windows.h.
#pragma once

#include <cstdint>

struct Win32WindowFacts {
    uint32_t handle;
    uint32_t process;
    bool visible;
    bool owned;
    bool toolWindow;
    bool appWindow;
    bool shell;      // the shell's own: its desktop window, the taskbar, the tray
    bool console;    // the console window the run prints to
    bool ofAConsole; // a console's window: closing it ends its programs, which cannot decline
    uint32_t consoleStarter; // who started it, where its process is its console host (0: unknown)
    uint32_t cloaked;        // why the window manager hides it; 0 when it does not
    bool elsewhere;          // on another virtual desktop
};
constexpr uint32_t kCloakedByShell = 0x2; // DWM_CLOAKED_SHELL: also another virtual desktop
