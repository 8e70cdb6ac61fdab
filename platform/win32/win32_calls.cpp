// The Win32 calls behind win32_calls.h; the only file of the layer that includes <windows.h>.
#include "platform/win32/win32_calls.h"

#include <windows.h>

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Listing {
    uint32_t* handles;
    size_t count, max;
};

// What a taskbar shows: visible, not cloaked, and either unowned and no tool window, or marked
// as an application window.
bool OnTaskbar(HWND hwnd) {
    if (!IsWindowVisible(hwnd))
        return false;
    DWORD cloaked = 0;
    if (SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked)
        return false;
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (style & WS_EX_APPWINDOW)
        return true;
    return !GetWindow(hwnd, GW_OWNER) && !(style & WS_EX_TOOLWINDOW);
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM data) {
    Listing* listing = reinterpret_cast<Listing*>(data);
    if (OnTaskbar(hwnd))
        listing->handles[listing->count++] =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    return listing->count < listing->max;
}

// Window handles are 32-bit values even in 64-bit processes, sign-extended when widened.
HWND WindowOf(uint32_t handle) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(handle)));
}

} // namespace

size_t ListTaskbarWindows(uint32_t* handles, size_t max) {
    Listing listing = {handles, 0, max};
    if (max > 0)
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&listing));
    return listing.count;
}

size_t WindowTitle(uint32_t handle, char* utf8, size_t size) {
    // Each UTF-16 unit makes at least one byte, so the 64th starts past the 63 bytes kept.
    wchar_t wide[kTitleUnits + 1];
    int length = GetWindowTextW(WindowOf(handle), wide, kTitleUnits + 1);
    if (length <= 0 || size < kTitleBytes)
        return 0;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, static_cast<int>(size), nullptr,
                                    nullptr);
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

CloseOutcome PostClose(uint32_t handle) {
    if (PostMessageW(WindowOf(handle), WM_CLOSE, 0, 0))
        return kClosePosted;
    switch (GetLastError()) {
    case ERROR_INVALID_WINDOW_HANDLE:
        return kCloseNoWindow;
    case ERROR_ACCESS_DENIED: // a window of a process with higher rights
        return kCloseDenied;
    default:
        return kCloseFailed;
    }
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

char** Utf8Arguments(int argc, wchar_t** wide) {
    size_t bytes = 0;
    for (int i = 0; i < argc; ++i)
        bytes += static_cast<size_t>(
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr));
    char** argv = static_cast<char**>(std::malloc(sizeof(char*) * (argc + 1) + bytes));
    if (!argv)
        return nullptr;
    char* text = reinterpret_cast<char*>(argv + argc + 1);
    for (int i = 0; i < argc; ++i) {
        argv[i] = text;
        int written = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text, static_cast<int>(bytes),
                                          nullptr, nullptr);
        text += written;
        bytes -= static_cast<size_t>(written);
    }
    argv[argc] = nullptr;
    return argv;
}

void Utf8Output() {
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
}
