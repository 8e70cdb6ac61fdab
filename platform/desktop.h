// What one desktop implements behind platform.h: a plain table of functions, one per desktop,
// and the choice between them (desktop.cpp) made once per run when it connects.
#pragma once

#include "platform/platform.h"

enum DesktopRequest { kRequestSave, kRequestQuit };

struct Desktop {
    const char* name;
    // True once connected and able to list windows.
    bool (*connect)();
    // Stores at most capacity entries of the task list, in its order; the number stored. A
    // broken connection stores nothing.
    ULONG (*snapshot)(SWBLOCK* block, ULONG capacity);
    // Hands one request to a window; the error code, 0 when delivered.
    ULONG (*post)(HWND hwnd, DesktopRequest request);
    void (*disconnect)();
};

extern const Desktop x11Desktop;
extern const Desktop waylandDesktop;
