// The desktop operations the tool calls, on whichever desktop the run chose when it connected:
// every call after that goes to the same one.
#include "platform/desktop.h"

namespace {

constexpr HAB kAnchor = 1;
constexpr HMQ kQueue = 1;

const Desktop* desktop;
ERRORID lastError;

bool Connected(HAB hab) {
    return hab == kAnchor && desktop;
}

} // namespace

HAB WinInitialize(ULONG) {
    if (!desktop)
        desktop = ConnectDesktop();
    lastError = 0;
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
    return pswblk->cswentry = desktop->snapshot(pswblk, capacity);
}

BOOL WinPostMsg(HWND hwnd, MSG msg, MPARAM, MPARAM) {
    ULONG code = ERR_NOT_CONNECTED;
    if (msg != WM_QUIT && msg != WM_SAVEAPPLICATION)
        code = ERR_UNKNOWN_MESSAGE;
    else if (desktop)
        code = desktop->post(hwnd, msg == WM_QUIT ? kRequestQuit : kRequestSave);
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

BOOL WinDestroyMsgQueue(HMQ hmq) {
    return hmq == kQueue;
}

BOOL WinTerminate(HAB hab) {
    if (!Connected(hab))
        return 0;
    desktop->disconnect();
    desktop = nullptr;
    return 1;
}
