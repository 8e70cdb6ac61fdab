// The Win32 calls of the Windows layer, behind names and types of our own: platform.h and
// <windows.h> both define HWND, MSG and WM_QUIT, so no file includes both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/run_hosts.h"

// What decides whether a taskbar shows a top-level window.
struct WindowFacts {
    uint32_t handle;
    uint32_t process;
    bool visible;
    bool owned;
    bool toolWindow;
    bool appWindow;
    bool shell;       // the shell's desktop window ("Program Manager")
    bool console;     // the console window the run prints to
    uint32_t cloaked; // why the window manager hides it; 0 when it does not
    bool elsewhere;   // on another virtual desktop
};
constexpr uint32_t kCloakedByShell = 0x2; // DWM_CLOAKED_SHELL: also another virtual desktop

// Whether a taskbar shows the window, and it is not one of the run's hosts (win32.cpp).
bool TaskbarShows(const WindowFacts& window, const RunHosts& hosts);
// The facts of the top-level windows, top of the Z order first: at most max of them.
size_t ListTopLevelWindows(WindowFacts* windows, size_t max);
// The processes the run descends from (its own has no window).
void FindAncestorProcesses(RunHosts* hosts);

// The first 64 UTF-16 units of a window's title, enough to fill the 63-byte field and to cut it at
// a character, as UTF-8 into a buffer of at least kTitleBytes; the number of bytes.
constexpr int kTitleUnits = 64;
constexpr size_t kTitleBytes = kTitleUnits * 3;
size_t WindowTitle(uint32_t handle, char* utf8, size_t size);

enum CloseOutcome { kClosePosted, kCloseNoWindow, kCloseDenied, kCloseFailed };
// Posts WM_CLOSE, the request a window's close button makes.
CloseOutcome PostClose(uint32_t handle);
void SleepMs(uint32_t ms);

// The arguments as UTF-8, in one allocation; null when it cannot be made.
char** Utf8Arguments(int argc, wchar_t** wide);
// Standard output as UTF-8 bytes with plain line feeds, the same bytes as on Linux, each line
// written as it is printed. The console's output code page is set back on every way out.
void Utf8Output();
// What the console control handler does on Ctrl-C, Ctrl-Break, closing and log-off: sets the
// code page back, and lets the default handling end the process.
bool OnConsoleControl(uint32_t event);
