// What the Linux build adds to the desktop operations: the sleep, and the bound on every wait for
// the other side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/answer_bound.h"
#include "platform/platform.h"

namespace {

volatile sig_atomic_t watchedFd = -1;
volatile sig_atomic_t boundRanOut;
bool boundRunning;
// A pass hears hundreds of answers within a few ms: the timer is armed again only when a tenth
// of a second has gone since it last was, and for that much longer, so the bound still runs out
// no sooner than its full length after the latest answer. When it was armed: armedMs, in ms of
// the monotonic clock.
constexpr long long kRearmMs = 100;
long long armedMs;
long long silenceMs = kAnswerBoundMs;
// When the operation began: however much the desktop keeps sending, the bound runs out once
// kWholeBoundMs have gone since.
long long startedMs;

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

} // namespace

unsigned long AwaitReadable(int fd, unsigned long msec) {
    long long deadline = NowMs() + static_cast<long long>(msec);
    for (;;) {
        long long left = deadline - NowMs();
        if (left <= 0)
            return 0;
        pollfd watched = {fd, POLLIN, 0};
        int ready = poll(&watched, 1, static_cast<int>(left));
        if (ready > 0) {
            left = deadline - NowMs();
            // A descriptor that failed says nothing more: the rest of the interval is slept.
            bool failed = watched.revents & (POLLERR | POLLHUP | POLLNVAL);
            if (!failed)
                return left > 0 ? static_cast<unsigned long>(left) : 1;
            DosSleep(static_cast<ULONG>(left > 0 ? left : 0));
            return 0;
        }
        if (ready < 0 && errno != EINTR) {
            DosSleep(static_cast<ULONG>(left));
            return 0;
        }
    }
}

// Each line reaches a file or pipe as it is printed: a run stopped by a signal during its wait
// still leaves the lines naming the windows it asked.
bool WriteOutputLine(const char* text, size_t length) {
    return std::fwrite(text, 1, length, stdout) == length && std::fflush(stdout) == 0;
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

void StartAnswerBound(unsigned silence) {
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
    silenceMs = silence < kWholeBoundMs ? silence : kWholeBoundMs;
    startedMs = NowMs();
    armedMs = startedMs - kRearmMs; // the first answer arms it again
    SetBoundTimer(silenceMs);
}

void AnswerHeard() {
    if (!boundRunning || boundRanOut)
        return;
    long long now = NowMs();
    if (now - armedMs >= kRearmMs) {
        armedMs = now;
        long long left = startedMs + kWholeBoundMs - now;
        SetBoundTimer(left < silenceMs + kRearmMs ? (left > 1 ? left : 1) : silenceMs + kRearmMs);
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
