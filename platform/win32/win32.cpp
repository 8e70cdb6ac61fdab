// The desktop operations on Windows: the task list is the top-level windows a taskbar shows, in
// Z order, less those that host the run; quit is WM_CLOSE, the request a window's close button
// makes, and a console's window is not asked. Windows has no standard save request, and nothing
// is ever terminated.
#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/judge.h"
#include "platform/title_field.h"
#include "platform/win32/win32_calls.h"

namespace {

// Top-level windows looked at in one snapshot: a desktop has hundreds of hidden ones.
constexpr size_t kMaxWindows = 4096;

Win32WindowFacts windows[kMaxWindows];
size_t windowCount;
RunHosts ancestors;

bool Connect() {
    FindAncestorProcesses(&ancestors);
    return true;
}

ULONG Snapshot(DesktopWindow* list, ULONG capacity) {
    size_t count = windowCount = ListTopLevelWindows(windows, kMaxWindows);
    ULONG stored = 0;
    for (size_t i = 0; i < count && stored < capacity; ++i) {
        if (!Win32WindowIsTask(windows[i], ancestors))
            continue;
        DesktopWindow& window = list[stored++];
        window = DesktopWindow{};
        window.id = windows[i].handle;
        window.pid = windows[i].process;
        window.shown = true;
        char utf8[kTitleBytes];
        size_t bytes = WindowTitle(windows[i].handle, utf8, sizeof utf8);
        StoreUtf8Title(utf8, bytes, window.title, sizeof window.title);
    }
    return stored;
}

// What the latest listing told of the window; null when it did not list it.
const Win32WindowFacts* FactsOf(HWND hwnd) {
    for (size_t i = 0; i < windowCount; ++i)
        if (windows[i].handle == hwnd)
            return &windows[i];
    return nullptr;
}

ULONG Post(HWND hwnd, DesktopRequest request) {
    const Win32WindowFacts* facts = FactsOf(hwnd);
    if (request == kRequestSave || (facts && !Win32WindowTakesQuit(*facts)))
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

void PostAll(const PostRequest* requests, ULONG count, ULONG* codes) {
    PostEach(Post, requests, count, codes);
}

void Disconnect() {}

const Desktop win32Desktop = {Connect, Snapshot, PostAll, Disconnect, nullptr, nullptr, nullptr};

} // namespace

const Desktop* ConnectDesktop(unsigned* unseen) {
    *unseen = 0;
    return win32Desktop.connect() ? &win32Desktop : nullptr;
}

// Nothing here waits for another process: the listing reads the window manager's own tables and
// a post does not wait for the window.
void WatchConnection(int) {}
void StartAnswerBound(unsigned) {}
bool StopAnswerBound() {
    return false;
}
void AnswerHeard() {}
bool AnswerBoundRanOut() {
    return false;
}

bool WriteOutputLine(const char* text, size_t length) {
    return WriteStandardOutput(text, length);
}

ULONG DosSleep(ULONG msec) {
    SleepMs(msec);
    return 0;
}
