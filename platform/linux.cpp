// What the Linux build adds to the desktop operations: the choice of desktop, the sleep, the
// bound on every wait for the other side, and the processes that host the run.
// APPQUIT_DESKTOP=x11, =wayland (either Wayland list), =kde (Plasma's list) or =gnome (our
// GNOME Shell extension) forces a desktop; otherwise a Wayland compositor that offers a window
// list, then GNOME Shell when the compositor offers none, then the X server, then none.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/run_hosts.h"

namespace {

volatile sig_atomic_t watchedFd = -1;
// A line on standard error has said why the choice of desktop found none, or found only part.
bool choiceTold;
volatile sig_atomic_t boundRanOut;
bool boundRunning;
// A pass hears hundreds of answers within a few ms: the timer is armed again only when a tenth
// of a second has gone since it last was, and for that much longer, so the bound still runs out
// no sooner than its full length after the latest answer. When it was armed: armedMs, in ms of
// the monotonic clock.
constexpr long long kRearmMs = 100;
long long armedMs;

void OnBoundRanOut(int) {
    int saved = errno;
    boundRanOut = 1;
    if (watchedFd >= 0)
        shutdown(watchedFd, SHUT_RDWR);
    errno = saved;
}

long long NowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void SetBoundTimer(long long ms) {
    itimerval timer = {};
    timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// A connection that did not answer within the bound is given up, as one that cannot be reached.
// One that did not answer is named on standard error: the run may go on without it, or end with
// no match, and its windows are not known to be gone.
const Desktop* Connect(const Desktop& candidate, const char* name) {
    StartAnswerBound();
    bool connected = candidate.connect();
    if (StopAnswerBound()) {
        if (connected)
            candidate.disconnect();
        choiceTold = choiceTold || name;
        if (name)
            std::fprintf(stderr,
                         "appquit: %s did not answer within %u s, so nothing is known of its "
                         "windows, see appquit(1)\n",
                         name, kAnswerBoundMs / 1000);
        return nullptr;
    }
    return connected ? &candidate : nullptr;
}

// The parent of a process, from /proc/PID/stat: "PID (COMMAND) STATE PPID ...", where the
// command may itself hold parentheses and blanks.
uint32_t ParentOf(uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[512];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    // ") S 1234 ...": the state, then the parent.
    const char* end = std::strrchr(text, ')');
    if (!end || end[1] != ' ' || end[2] == '\0' || end[3] != ' ')
        return 0;
    uint32_t parent = 0;
    for (const char* digit = end + 4; *digit >= '0' && *digit <= '9'; ++digit)
        parent = parent * 10 + static_cast<uint32_t>(*digit - '0');
    return parent;
}

// The command name of a process, as /proc/PID/comm gives it (cut to 15 bytes), or "".
void CommandOf(uint32_t pid, char* name, size_t size) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/comm", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t length = fd < 0 ? -1 : read(fd, name, size - 1);
    if (fd >= 0)
        close(fd);
    name[length > 0 ? length : 0] = '\0';
    if (char* end = std::strchr(name, '\n'))
        *end = '\0';
}

// Whether XDG_CURRENT_DESKTOP, a colon-separated list, names the desktop.
bool SessionIs(const char* name) {
    const char* at = std::getenv("XDG_CURRENT_DESKTOP");
    size_t length = std::strlen(name);
    while (at && *at) {
        if (!strncasecmp(at, name, length) && (at[length] == ':' || at[length] == '\0'))
            return true;
        at = std::strchr(at, ':');
        if (at)
            ++at;
    }
    return false;
}

// KWin gives its window list only to a program that a desktop entry names; the run goes on
// without it, and standard output stays as it would be.
void TellAboutTheGrant() {
    choiceTold = true;
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    std::fprintf(stderr,
                 "appquit: KWin lists windows only to programs a desktop entry names, and none "
                 "names %s: run the installed appquit (make install or the package adds the "
                 "entry), see appquit(1)\n",
                 self);
}

const Desktop* ConnectWayland(const Desktop& candidate) {
    const Desktop* chosen = Connect(candidate, "the compositor");
    if (!chosen && WaylandAnsweredWithoutList() && SessionIs("KDE"))
        TellAboutTheGrant();
    return chosen;
}

// GNOME Shell lists windows only through our extension, which its user enables once. In a GNOME
// session the line about the extension says when it did not answer.
const Desktop* ConnectGnome() {
    const Desktop* chosen = Connect(gnomeDesktop, SessionIs("GNOME") ? nullptr : "GNOME Shell");
    if (!chosen && SessionIs("GNOME")) {
        choiceTold = true;
        StartAnswerBound();
        TellAboutTheExtension();
        StopAnswerBound();
    }
    return chosen;
}

const Desktop* ChooseDesktop() {
    const char* forced = std::getenv("APPQUIT_DESKTOP");
    if (forced && !std::strcmp(forced, "x11"))
        return Connect(x11Desktop, "the X server");
    if (forced && !std::strcmp(forced, "wayland"))
        return ConnectWayland(waylandDesktop);
    if (forced && !std::strcmp(forced, "kde"))
        return ConnectWayland(plasmaDesktop);
    if (forced && !std::strcmp(forced, "gnome"))
        return ConnectGnome();
    // Without WAYLAND_DISPLAY there is no session compositor to look for; libwayland would try a
    // default socket name.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    // A console, cron or ssh: nothing is known of any window, which is no "no match".
    if (!(wayland && *wayland) && !(display && *display)) {
        choiceTold = true;
        std::fprintf(stderr, "appquit: neither WAYLAND_DISPLAY nor DISPLAY names a desktop, so "
                             "no window could be seen, see appquit(1)\n");
        return nullptr;
    }
    const Desktop* chosen = wayland && *wayland ? ConnectWayland(waylandDesktop) : nullptr;
    // Only a compositor without a window list may be GNOME's: other runs never load the D-Bus
    // library.
    if (!chosen && WaylandAnsweredWithoutList())
        chosen = ConnectGnome();
    return chosen ? chosen : Connect(x11Desktop, "the X server");
}

// A run that reached no desktop says which it was told of: "no match" then means that nothing was
// seen, and a DISPLAY or WAYLAND_DISPLAY that names nothing (a dead session, a typo) shows.
void TellNoneReached() {
    std::fprintf(stderr, "appquit: ");
    if (WaylandAnsweredWithoutList())
        std::fprintf(stderr, "the compositor offers this program no window list, and ");
    std::fprintf(stderr, "no desktop could be reached (");
    static const char* const kNamed[] = {"APPQUIT_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY"};
    const char* separator = "";
    for (const char* name : kNamed) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::fprintf(stderr, "%s%s=%s", separator, name, value);
            separator = ", ";
        }
    }
    std::fprintf(stderr, "), so no window could be seen, see appquit(1)\n");
}

} // namespace

// A compositor that answered without a list (KWin that did not grant it, GNOME Shell without our
// extension, one that offers none) leaves the run only the X programs of its Xwayland.
// It is said on standard error, every run: in a Plasma or GNOME session with how to get the list.
const Desktop* ConnectDesktop(bool* partly) {
    choiceTold = false;
    const Desktop* chosen = ChooseDesktop();
    if (!chosen && !choiceTold)
        TellNoneReached();
    *partly = chosen == &x11Desktop && WaylandAnsweredWithoutList();
    if (*partly && !SessionIs("KDE") && !SessionIs("GNOME"))
        std::fprintf(stderr, "appquit: the compositor offers this program no window list, so only "
                             "the X programs of the session are seen, see appquit(1)\n");
    return WithXwayland(chosen);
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

void WatchConnection(int fd) {
    watchedFd = fd;
}

int WatchedConnection() {
    return watchedFd;
}

int LowestFreeDescriptor() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    return fd;
}

void StartAnswerBound() {
    static bool installed;
    if (!installed) {
        // Without SA_RESTART: a blocking call (a connect to a socket that accepts nobody) ends
        // when the bound runs out, instead of starting again. A mask inherited through exec
        // must not hold the signal back either.
        struct sigaction action = {};
        action.sa_handler = OnBoundRanOut;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
        installed = true;
    }
    boundRanOut = 0;
    boundRunning = true;
    armedMs = NowMs() - kRearmMs; // the first answer arms it again
    SetBoundTimer(kAnswerBoundMs);
}

void AnswerHeard() {
    if (!boundRunning || boundRanOut)
        return;
    long long now = NowMs();
    if (now - armedMs >= kRearmMs) {
        armedMs = now;
        SetBoundTimer(kAnswerBoundMs + kRearmMs);
    }
}

bool StopAnswerBound() {
    boundRunning = false;
    SetBoundTimer(0);
    return boundRanOut != 0;
}

bool AnswerBoundRanOut() {
    return boundRanOut != 0;
}

uint32_t PeerProcess(int fd) {
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return 0;
    return static_cast<uint32_t>(peer.pid);
}

bool ServesCompositorsX(uint32_t listener, uint32_t compositor) {
    if (listener == 0 || compositor == 0)
        return false;
    if (listener == compositor)
        return true;
    char name[32];
    CommandOf(listener, name, sizeof name);
    return !std::strcmp(name, "Xwayland") ||
           (!std::strcmp(name, "kwin_wayland_wr") && ParentOf(compositor) == listener);
}

void FindRunHosts(RunHosts* hosts, uint32_t desktop) {
    hosts->count = 0;
    // Never init: a program that is process 1 of its container is no host of the run.
    for (uint32_t pid = static_cast<uint32_t>(getpid());
         pid > 1 && pid != desktop && hosts->count < kMaxRunHosts; pid = ParentOf(pid))
        hosts->pids[hosts->count++] = pid;
}
