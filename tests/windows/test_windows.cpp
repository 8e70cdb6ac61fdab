// The test windows behind test_windows.h.
#include "tests/windows/test_windows.h"

#include <windows.h>

#include <string>

namespace {

const wchar_t* const kClass = L"appquit layer test";

HWND WindowOf(uint32_t handle) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(handle)));
}

void RegisterOnce() {
    static bool registered;
    if (registered)
        return;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    registered = RegisterClassW(&windowClass) != 0;
}

} // namespace

uint32_t MakeTestWindow(const char* utf8Title, TestWindowKind kind) {
    RegisterOnce();
    wchar_t title[256];
    MultiByteToWideChar(CP_UTF8, 0, utf8Title, -1, title, 256);
    HWND owner = nullptr;
    if (kind == kOwned || kind == kAppWindow)
        owner = CreateWindowExW(0, kClass, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    DWORD exStyle = kind == kTool ? WS_EX_TOOLWINDOW : kind == kAppWindow ? WS_EX_APPWINDOW : 0;
    HWND hwnd = CreateWindowExW(exStyle, kClass, title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (kind != kHidden)
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
}

void DestroyTestWindow(uint32_t handle) {
    DestroyWindow(WindowOf(handle));
}

bool CloseRequested(uint32_t handle) {
    MSG msg;
    return PeekMessageW(&msg, WindowOf(handle), WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
}
