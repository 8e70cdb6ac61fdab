// The desktop operations the tool calls, on whichever desktop the run chose when it connected:
// every call after that goes to the same one. Each call is bounded in time; a desktop that does
// not answer within the bound is not asked again, and the windows it last listed count as still
// there: a server that stops answering is not one whose windows went.
#include <cstdio>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"

namespace {

constexpr HAB kAnchor = 1;
constexpr HMQ kQueue = 1;

const Desktop* desktop;
bool partlySeen;
ERRORID lastError;
bool silent;
SWBLOCK lastListed;
// A list was taken, or its loss said, since the run connected.
bool listed;

bool Connected(HAB hab) {
    return hab == kAnchor && desktop;
}

// A desktop that is there but does not answer for now; it may again.
bool StoppedAnswering() {
    return desktop->stoppedAnswering && desktop->stoppedAnswering();
}

// The desktop's list, or while it does not answer, the list it gave last. One that did not answer
// before its first list leaves nothing known of its windows, which the run would read as no
// match: that is said on standard error.
ULONG BoundedSnapshot(SWBLOCK* block, ULONG capacity) {
    if (!silent) {
        StartAnswerBound();
        ULONG count = desktop->snapshot(block, capacity);
        silent = StopAnswerBound();
        if (!silent && !StoppedAnswering()) {
            lastListed.cswentry = count;
            std::memcpy(lastListed.aswentry, block->aswentry, count * sizeof(SWENTRY));
            listed = true;
            return count;
        }
        if (!listed)
            std::fprintf(stderr, "appquit: the desktop did not answer before its window list was "
                                 "read, so nothing is known of its windows, see appquit(1)\n");
        listed = true;
    }
    ULONG count = lastListed.cswentry < capacity ? lastListed.cswentry : capacity;
    std::memcpy(block->aswentry, lastListed.aswentry, count * sizeof(SWENTRY));
    return count;
}

ULONG BoundedPost(HWND hwnd, DesktopRequest request) {
    if (silent)
        return ERR_NO_ANSWER;
    StartAnswerBound();
    ULONG code = desktop->post(hwnd, request);
    silent = StopAnswerBound();
    return silent || StoppedAnswering() ? ERR_NO_ANSWER : code;
}

} // namespace

HAB WinInitialize(ULONG) {
    if (!desktop)
        desktop = ConnectDesktop(&partlySeen);
    lastError = 0;
    silent = false;
    listed = false;
    lastListed.cswentry = 0;
    return desktop ? kAnchor : 0;
}

HMQ WinCreateMsgQueue(HAB hab, long) {
    return Connected(hab) ? kQueue : 0;
}

ULONG WinQuerySwitchList(HAB hab, SWBLOCK* pswblk, ULONG cbBuf) {
    if (!pswblk || cbBuf < sizeof(ULONG))
        return 0;
    pswblk->cswentry = 0;
    if (!Connected(hab))
        return 0;
    ULONG capacity = (cbBuf - sizeof(ULONG)) / sizeof(SWENTRY);
    if (capacity > SWBLOCK_MAX_ENTRIES)
        capacity = SWBLOCK_MAX_ENTRIES;
    return pswblk->cswentry = BoundedSnapshot(pswblk, capacity);
}

BOOL WinPostMsg(HWND hwnd, MSG msg, MPARAM, MPARAM) {
    ULONG code = ERR_NOT_CONNECTED;
    if (msg != WM_QUIT && msg != WM_SAVEAPPLICATION)
        code = ERR_UNKNOWN_MESSAGE;
    else if (desktop)
        code = BoundedPost(hwnd, msg == WM_QUIT ? kRequestQuit : kRequestSave);
    lastError = code ? SEVERITY_ERROR | code : 0;
    return code == 0;
}

ERRORID WinGetLastError(HAB hab) {
    if (!Connected(hab))
        return SEVERITY_ERROR | ERR_NOT_CONNECTED;
    ERRORID error = lastError;
    lastError = 0;
    return error;
}

BOOL DesktopPartlySeen(HAB hab) {
    return Connected(hab) && partlySeen;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    return hmq == kQueue;
}

BOOL WinTerminate(HAB hab) {
    if (!Connected(hab))
        return 0;
    // A silent desktop's connection is shut down already: this only frees what it holds.
    StartAnswerBound();
    desktop->disconnect();
    StopAnswerBound();
    WatchConnection(-1);
    desktop = nullptr;
    return 1;
}
