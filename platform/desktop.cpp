// The desktop operations on Linux: the run's desktop is chosen once, when it connects, and every
// later call goes to it. APPQUIT_DESKTOP=x11 or =wayland forces one; otherwise a Wayland
// compositor that offers the toplevel list, then the X server, then none.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/desktop.h"

namespace {

constexpr HAB kAnchor = 1;
constexpr HMQ kQueue = 1;

const Desktop* desktop;
ERRORID lastError;

bool Connect(const Desktop& candidate) {
    if (!candidate.connect())
        return false;
    desktop = &candidate;
    return true;
}

bool Connected(HAB hab) {
    return hab == kAnchor && desktop;
}

} // namespace

HAB WinInitialize(ULONG) {
    if (desktop)
        return kAnchor;
    lastError = 0;
    const char* forced = std::getenv("APPQUIT_DESKTOP");
    if (forced && !std::strcmp(forced, "x11"))
        return Connect(x11Desktop) ? kAnchor : 0;
    if (forced && !std::strcmp(forced, "wayland"))
        return Connect(waylandDesktop) ? kAnchor : 0;
    // Without WAYLAND_DISPLAY there is no session compositor to look for; libwayland would try a
    // default socket name.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland && Connect(waylandDesktop))
        return kAnchor;
    return Connect(x11Desktop) ? kAnchor : 0;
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

ULONG DosSleep(ULONG msec) {
    // An absolute deadline: a signal that interrupts the sleep does not shorten it.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += msec / 1000;
    deadline.tv_nsec += static_cast<long>(msec % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return 0;
}
