// sample_win32: titled top-level windows that log each close request they receive and close,
// ignore it or close late as told. The Win32 counterpart of sample_window, cross-built for the
// Windows tests under wine.
//
//   sample_win32 --title TEXT [--on-quit exit|ignore|MILLISECONDS] [--log FILE] [--count N]
//                [--kind shown|owned|hidden|tool|appwindow]
//
// --count N opens N windows, titled "TEXT 1" to "TEXT N". --kind makes windows a taskbar leaves
// out (owned by a hidden window, never shown, or tool windows), or an owned one it shows all the
// same (WS_EX_APPWINDOW).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t* title = L"sample window";
const wchar_t* kind = L"shown";
long quitDelayMs; // -1: ignore the request
FILE* logFile;
int count = 1;

std::string Utf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
    return out;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_CLOSE)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (logFile) {
        wchar_t text[512];
        GetWindowTextW(hwnd, text, 512);
        std::fprintf(logFile, "quit %s\n", Utf8(text).c_str());
        std::fflush(logFile);
    }
    if (quitDelayMs >= 0) {
        Sleep(static_cast<DWORD>(quitDelayMs));
        PostQuitMessage(0);
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: sample_win32 --title TEXT [--on-quit exit|ignore|MS] [--log FILE] "
                         "[--count N] [--kind shown|owned|hidden|tool|appwindow]\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const wchar_t* arg = argv[i];
        const wchar_t* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return Usage();
        ++i;
        if (!std::wcscmp(arg, L"--title")) {
            title = value;
        } else if (!std::wcscmp(arg, L"--kind")) {
            kind = value;
        } else if (!std::wcscmp(arg, L"--count")) {
            count = _wtoi(value);
        } else if (!std::wcscmp(arg, L"--on-quit")) {
            quitDelayMs = !std::wcscmp(value, L"exit")     ? 0
                          : !std::wcscmp(value, L"ignore") ? -1
                                                           : std::wcstol(value, nullptr, 10);
        } else if (!std::wcscmp(arg, L"--log")) {
            logFile = _wfopen(value, L"ab"); // plain line feeds, as the Linux clients write
            if (!logFile)
                return 1;
        } else {
            return Usage();
        }
    }

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"appquit sample";
    RegisterClassW(&windowClass);

    bool owned = !std::wcscmp(kind, L"owned") || !std::wcscmp(kind, L"appwindow");
    HWND owner =
        owned ? CreateWindowExW(0, windowClass.lpszClassName, L"hidden owner", WS_OVERLAPPEDWINDOW,
                                0, 0, 100, 100, nullptr, nullptr, windowClass.hInstance, nullptr)
              : nullptr;
    DWORD exStyle = !std::wcscmp(kind, L"tool")        ? WS_EX_TOOLWINDOW
                    : !std::wcscmp(kind, L"appwindow") ? WS_EX_APPWINDOW
                                                       : 0;
    for (int i = 1; i <= count; ++i) {
        std::wstring text = count == 1 ? title : std::wstring(title) + L" " + std::to_wstring(i);
        HWND hwnd =
            CreateWindowExW(exStyle, windowClass.lpszClassName, text.c_str(), WS_OVERLAPPEDWINDOW,
                            10, 10, 200, 100, owner, nullptr, windowClass.hInstance, nullptr);
        if (!hwnd)
            return 1;
        if (std::wcscmp(kind, L"hidden") != 0)
            ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    }

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
