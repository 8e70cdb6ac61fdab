// The desktop operations on Windows: the task list is the top-level windows a taskbar shows, in
// Z order; quit is WM_CLOSE, the request a window's close button makes. Windows has no standard
// save request, and nothing is ever terminated.
#include "platform/desktop.h"
#include "platform/title_field.h"
#include "platform/win32/win32_calls.h"

namespace {

uint32_t handles[SWBLOCK_MAX_ENTRIES];

bool Connect() {
    return true;
}

ULONG Snapshot(SWBLOCK* block, ULONG capacity) {
    size_t count = ListTaskbarWindows(handles, capacity);
    for (size_t i = 0; i < count; ++i) {
        SWCNTRL& control = block->aswentry[i].swctl;
        block->aswentry[i] = SWENTRY{};
        control.hwnd = handles[i];
        char utf8[kTitleBytes];
        size_t bytes = WindowTitle(handles[i], utf8, sizeof utf8);
        StoreUtf8Title(utf8, bytes, control.szSwtitle, sizeof control.szSwtitle);
    }
    return static_cast<ULONG>(count);
}

ULONG Post(HWND hwnd, DesktopRequest request) {
    if (request == kRequestSave)
        return ERR_NOT_ACCEPTED;
    switch (PostClose(hwnd)) {
    case kClosePosted:
        return 0;
    case kCloseNoWindow:
        return ERR_INVALID_HWND;
    case kCloseDenied:
        return ERR_REFUSED;
    default:
        return ERR_PROTOCOL;
    }
}

void Disconnect() {}

const Desktop win32Desktop = {Connect, Snapshot, Post, Disconnect};

} // namespace

const Desktop* ConnectDesktop() {
    return &win32Desktop;
}

ULONG DosSleep(ULONG msec) {
    SleepMs(msec);
    return 0;
}
