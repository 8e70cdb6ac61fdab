// What the Linux build adds to the desktop operations: the choice between its two desktops, and
// the sleep. APPQUIT_DESKTOP=x11 or =wayland forces one; otherwise a Wayland compositor that
// offers the toplevel list, then the X server, then none.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/desktop.h"

namespace {

const Desktop* Connect(const Desktop& candidate) {
    return candidate.connect() ? &candidate : nullptr;
}

} // namespace

const Desktop* ConnectDesktop() {
    const char* forced = std::getenv("APPQUIT_DESKTOP");
    if (forced && !std::strcmp(forced, "x11"))
        return Connect(x11Desktop);
    if (forced && !std::strcmp(forced, "wayland"))
        return Connect(waylandDesktop);
    // Without WAYLAND_DISPLAY there is no session compositor to look for; libwayland would try a
    // default socket name.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const Desktop* chosen = wayland && *wayland ? Connect(waylandDesktop) : nullptr;
    return chosen ? chosen : Connect(x11Desktop);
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
