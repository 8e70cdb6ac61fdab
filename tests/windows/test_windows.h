// Windows of the test process itself, for the Windows layer's tests: made with <windows.h> in
// test_windows.cpp, since platform.h and <windows.h> cannot meet in one file.
#pragma once

#include <cstdint>

enum TestWindowKind { kShown, kOwned, kHidden, kTool, kAppWindow };

// A top-level window of that kind with a UTF-8 title; its handle.
uint32_t MakeTestWindow(const char* utf8Title, TestWindowKind kind);
void DestroyTestWindow(uint32_t handle);
// Whether a WM_CLOSE for the window waits in this thread's queue (taken out if so).
bool CloseRequested(uint32_t handle);
