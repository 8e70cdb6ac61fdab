// Windows of the test process itself, for the Windows layer's tests: made with <windows.h> in
// test_windows.cpp, since platform.h and <windows.h> cannot meet in one file.
#pragma once

#include <cstdint>
#include <string>

enum TestWindowKind { kShown, kOwned, kHidden, kTool, kAppWindow, kConsole, kTaskbar };

// A top-level window of that kind with a UTF-8 title; its handle.
uint32_t MakeTestWindow(const char* utf8Title, TestWindowKind kind);
void DestroyTestWindow(uint32_t handle);
// Whether a WM_CLOSE for the window waits in this thread's queue (taken out if so).
bool CloseRequested(uint32_t handle);

// Makes the window the shell's desktop window, as a shell does; false when the system refuses.
bool MakeShellWindow(uint32_t handle);
// Runs the appquit.exe beside the tests as a child of this process, sharing its console; its exit
// code, or -1 when it could not run.
int RunAppquitExe(const wchar_t* arguments);
// The console's output code page, and setting it; 0 or false without a console.
uint32_t ConsoleCodePage();
bool SetConsoleCodePage(uint32_t codePage);
// The text of the console's line above the cursor, as UTF-8 without trailing blanks; "" without a
// console.
std::string ConsoleLineAbove();
