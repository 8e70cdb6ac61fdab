// The Win32 calls behind win32_calls.h; the only file of the layer that includes <windows.h>.
#include "platform/win32/win32_calls.h"

#include <windows.h>

#include <dwmapi.h>
#include <fcntl.h>
#include <io.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Listing {
    Win32WindowFacts* windows;
    size_t count, max;
    HWND shell, console;
};

// Windows on another virtual desktop are cloaked by the shell; only the virtual desktop manager
// tells them from the shell's other hidden windows. It is asked only about such windows.
bool OnAnotherDesktop(HWND hwnd) {
    static IVirtualDesktopManager* manager;
    static bool tried;
    if (!tried) {
        tried = true;
        HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(init) || init == RPC_E_CHANGED_MODE)
            CoCreateInstance(CLSID_VirtualDesktopManager, nullptr, CLSCTX_ALL,
                             IID_IVirtualDesktopManager, reinterpret_cast<void**>(&manager));
    }
    GUID desktop = {};
    BOOL current = TRUE;
    return manager && SUCCEEDED(manager->GetWindowDesktopId(hwnd, &desktop)) && desktop != GUID{} &&
           SUCCEEDED(manager->IsWindowOnCurrentVirtualDesktop(hwnd, &current)) && !current;
}

template <size_t count> bool ClassIs(const wchar_t* name, const wchar_t* const (&classes)[count]) {
    for (const wchar_t* known : classes)
        if (!lstrcmpW(name, known))
            return true;
    return false;
}

// The shell's taskbars and tray (wine names its tray "Wine System Tray"), and the desktop's
// layers behind the windows: none takes a close as an application does.
const wchar_t* const kShellClasses[] = {L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd", L"Progman",
                                        L"WorkerW"};
// Consoles: Windows' console host, wine's, and Windows Terminal, which hosts consoles in tabs.
const wchar_t* const kConsoleClasses[] = {L"ConsoleWindowClass", L"WineConsoleClass",
                                          L"CASCADIA_HOSTING_WINDOW_CLASS"};

// The snapshot's entry of a process; false when it is not there.
bool EntryOf(HANDLE snapshot, DWORD pid, PROCESSENTRY32W* entry) {
    *entry = {};
    entry->dwSize = sizeof *entry;
    for (BOOL more = Process32FirstW(snapshot, entry); more; more = Process32NextW(snapshot, entry))
        if (entry->th32ProcessID == pid)
            return true;
    return false;
}

// Who started each console of the listing, where its window's process is its console host
// (conhost.exe, which the console's first program starts): one look at the processes, and only
// when a console is listed.
void FindConsoleStarters(Win32WindowFacts* windows, size_t count) {
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    for (size_t i = 0; i < count; ++i) {
        if (!windows[i].ofAConsole)
            continue;
        if (snapshot == INVALID_HANDLE_VALUE)
            snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry;
        if (snapshot != INVALID_HANDLE_VALUE && EntryOf(snapshot, windows[i].process, &entry) &&
            !lstrcmpiW(entry.szExeFile, L"conhost.exe"))
            windows[i].consoleStarter = entry.th32ParentProcessID;
    }
    if (snapshot != INVALID_HANDLE_VALUE)
        CloseHandle(snapshot);
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM data) {
    Listing* listing = reinterpret_cast<Listing*>(data);
    Win32WindowFacts& facts = listing->windows[listing->count++];
    facts = Win32WindowFacts{};
    facts.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
    facts.visible = IsWindowVisible(hwnd);
    if (!facts.visible) // most top-level windows; nothing else about them counts
        return listing->count < listing->max;
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    facts.process = process;
    facts.owned = GetWindow(hwnd, GW_OWNER) != nullptr;
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    facts.toolWindow = style & WS_EX_TOOLWINDOW;
    facts.appWindow = style & WS_EX_APPWINDOW;
    wchar_t className[64] = L"";
    GetClassNameW(hwnd, className, 64);
    facts.shell = hwnd == listing->shell || ClassIs(className, kShellClasses);
    facts.console = hwnd == listing->console;
    facts.ofAConsole = ClassIs(className, kConsoleClasses);
    DWORD cloaked = 0;
    if (SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &cloaked, sizeof cloaked)))
        facts.cloaked = cloaked;
    facts.elsewhere = facts.cloaked == kCloakedByShell && OnAnotherDesktop(hwnd);
    return listing->count < listing->max;
}

// Window handles are 32-bit values even in 64-bit processes, sign-extended when widened.
HWND WindowOf(uint32_t handle) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(handle)));
}

// When a process started, or 0 when it cannot be asked.
ULONGLONG StartOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return 0;
    FILETIME created, exited, kernel, user;
    ULONGLONG start = 0;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        start = (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    CloseHandle(process);
    return start;
}

} // namespace

size_t ListTopLevelWindows(Win32WindowFacts* windows, size_t max) {
    Listing listing = {windows, 0, max, GetShellWindow(), GetConsoleWindow()};
    if (max > 0)
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&listing));
    FindConsoleStarters(windows, listing.count);
    return listing.count;
}

// A parent's id may have been reused by a later process: a parent started after its child is
// not its parent, and the walk stops there.
void FindAncestorProcesses(RunHosts* hosts) {
    hosts->count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    DWORD child = GetCurrentProcessId();
    ULONGLONG childStart = StartOf(child);
    while (hosts->count < kMaxRunHosts) {
        PROCESSENTRY32W entry;
        DWORD parent = EntryOf(snapshot, child, &entry) ? entry.th32ParentProcessID : 0;
        ULONGLONG parentStart = parent ? StartOf(parent) : 0;
        if (!parent || parent == child || !parentStart || parentStart > childStart)
            break;
        hosts->pids[hosts->count++] = parent;
        child = parent;
        childStart = parentStart;
    }
    CloseHandle(snapshot);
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

void BinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
}

bool WriteStandardOutput(const char* text, size_t length) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out == INVALID_HANDLE_VALUE || !out || !GetConsoleMode(out, &mode))
        return std::fwrite(text, 1, length, stdout) == length && std::fflush(stdout) == 0;
    // A console takes UTF-8 only in the code page of the same name, and then only characters
    // that arrive whole: UTF-16 it takes as it is.
    static wchar_t wide[8192];
    int units = length ? MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide,
                                             sizeof wide / sizeof wide[0])
                       : 0;
    DWORD written = 0;
    return units == 0 ? length == 0
                      : WriteConsoleW(out, wide, static_cast<DWORD>(units), &written, nullptr) &&
                            written == static_cast<DWORD>(units);
}
