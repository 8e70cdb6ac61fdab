// The test windows behind test_windows.h.
#include "tests/windows/test_windows.h"

#include <windows.h>

#include <string>

// Exported by user32 for shells, and not declared in its header.
extern "C" __declspec(dllimport) BOOL WINAPI SetShellWindow(HWND hwnd);

namespace {

const wchar_t* const kClass = L"appquit layer test";

// Widens by sign, as Windows does for handles, which carry 32 significant bits: 0xFFFF0012 becomes
// 0xFFFFFFFFFFFF0012 in a 64-bit build. It undoes the narrowing at the end of MakeTestWindow.
HWND WindowOf(uint32_t handle) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(handle)));
}

// The test's own class, and the classes of a console and of the shell's taskbar: a window's class
// is its program's to choose.
const wchar_t* ClassOf(TestWindowKind kind) {
    static const wchar_t* const kClasses[] = {kClass, L"ConsoleWindowClass", L"Shell_TrayWnd"};
    // The first call registers all three classes for the whole process, whatever kind it was asked
    // for; later calls only pick a name.
    static bool registered;
    if (!registered) {
        registered = true;
        for (const wchar_t* name : kClasses) {
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = name;
            RegisterClassW(&windowClass);
        }
    }
    return kClasses[kind == kConsole ? 1 : kind == kTaskbar ? 2 : 0];
}

} // namespace

uint32_t MakeTestWindow(const char* utf8Title, TestWindowKind kind) {
    // Must come before any CreateWindowExW here: it also registers kClass, which the owner window
    // below uses even when the kind has another class.
    const wchar_t* windowClass = ClassOf(kind);
    wchar_t title[256];
    MultiByteToWideChar(CP_UTF8, 0, utf8Title, -1, title, 256);
    HWND owner = nullptr;
    // Both kinds get an owner that is never shown; they differ only in WS_EX_APPWINDOW, set below
    // for kAppWindow.
    if (kind == kOwned || kind == kAppWindow)
        owner = CreateWindowExW(0, kClass, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    DWORD exStyle = kind == kTool ? WS_EX_TOOLWINDOW : kind == kAppWindow ? WS_EX_APPWINDOW : 0;
    HWND hwnd = CreateWindowExW(exStyle, windowClass, title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    // The style lacks WS_VISIBLE, so a kHidden window stays hidden simply by skipping this call.
    if (kind != kHidden)
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
}

void DestroyTestWindow(uint32_t handle) {
    DestroyWindow(WindowOf(handle));
}

bool CloseRequested(uint32_t handle) {
    MSG msg;
    // The message is taken out but not dispatched, so DefWindowProcW never gets to destroy the
    // window and a test can go on using it.
    return PeekMessageW(&msg, WindowOf(handle), WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
}

bool MakeShellWindow(uint32_t handle) {
    return SetShellWindow(WindowOf(handle)) != 0;
}

int RunAppquitExe(const wchar_t* arguments) {
    // build-windows/tests/windows/layer_tests.exe, beside build-windows/appquit.exe
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, length);
    // Cuts one path component a turn: layer_tests.exe, then windows, then tests, which leaves
    // build-windows.
    for (int up = 0; up < 3; ++up)
        exe.resize(exe.find_last_of(L"\\/"));
    exe += L"\\appquit.exe";
    // The quoted path becomes the program's argv[0]. The arguments follow as they are, so a caller
    // quotes any that hold spaces.
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    // Stays -1 if the child outlives the 60-second wait and is terminated, so a hang reads like a
    // failed start.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

uint32_t ConsoleCodePage() {
    return GetConsoleOutputCP();
}

bool SetConsoleCodePage(uint32_t codePage) {
    return SetConsoleOutputCP(codePage) != 0;
}

std::string ConsoleLineAbove() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info) || info.dwCursorPosition.Y == 0)
        return "";
    wchar_t wide[256];
    DWORD read = 0;
    COORD start = {0, static_cast<SHORT>(info.dwCursorPosition.Y - 1)};
    SHORT width = info.dwSize.X < 256 ? info.dwSize.X : 256;
    if (!ReadConsoleOutputCharacterW(out, wide, static_cast<DWORD>(width), start, &read))
        return "";
    // The console returns a full row of cells, padded with blanks; an all-blank row ends with read
    // at 0.
    while (read > 0 && wide[read - 1] == L' ')
        --read;
    // 256 UTF-16 units take at most 768 bytes in UTF-8. Given an explicit length, the conversion
    // adds no terminator, so the string is built from the byte count.
    char utf8[1024];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(read), utf8, sizeof utf8,
                                    nullptr, nullptr);
    return std::string(utf8, bytes > 0 ? static_cast<size_t>(bytes) : 0);
}
