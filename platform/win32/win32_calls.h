// The Win32 calls of the Windows layer, behind names and types of our own: platform.h and
// <windows.h> both define HWND, MSG and WM_QUIT, so no file includes both.
#pragma once

#include <cstddef>
#include <cstdint>

// The top-level windows a taskbar shows, top of the Z order first: at most max handles.
size_t ListTaskbarWindows(uint32_t* handles, size_t max);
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
// Standard output as UTF-8 bytes with plain line feeds, the same bytes as on Linux.
void Utf8Output();
