// The Win32 calls of the Windows layer, behind names and types of our own: platform.h and
// <windows.h> both define HWND, MSG and WM_QUIT, so no file includes both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/run_hosts.h"
#include "platform/win32/window_facts.h"

// The facts of the top-level windows, top of the Z order first: at most max of them.
size_t ListTopLevelWindows(Win32WindowFacts* windows, size_t max);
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
// Standard output takes the bytes it is given, line feeds as they are: the same bytes as on
// Linux.
void BinaryOutput();
// A line of standard output, written at once: to a console as UTF-16, to anything else as the
// UTF-8 bytes given.
bool WriteStandardOutput(const char* text, size_t length);
