// What the kernel tells of processes, on Linux: the run's hosts and a socket's peer from /proc and
// the socket itself.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/processes.h"
#include "platform/run_hosts.h"

// One read takes at most size - 1 bytes, which leaves room for the ending zero. A failed open, a
// failed read and an empty file all give 0 and an empty string.
size_t ReadShortFile(const char* path, char* text, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t length = fd < 0 ? -1 : read(fd, text, size - 1);
    if (fd >= 0)
        close(fd);
    text[length > 0 ? length : 0] = '\0';
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// The parent of a process, from /proc/PID/stat: "PID (COMMAND) STATE PPID ...", where the
// command may itself hold parentheses and blanks.
uint32_t ParentOf(uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    char text[512];
    if (ReadShortFile(path, text, sizeof text) == 0)
        return 0;
    // ") S 1234 ...": the state, then the parent.
    const char* end = std::strrchr(text, ')');
    // The last parenthesis closes the command, whatever it holds: "7 (a) b) S 42" gives 42. The
    // tests go left to right, so a text cut short stops them at its zero.
    if (!end || end[1] != ' ' || end[2] == '\0' || end[3] != ' ')
        return 0;
    uint32_t parent = 0;
    for (const char* digit = end + 4; *digit >= '0' && *digit <= '9'; ++digit)
        parent = parent * 10 + static_cast<uint32_t>(*digit - '0');
    return parent;
}

void CommandOf(uint32_t pid, char* name, size_t size) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/comm", pid);
    ReadShortFile(path, name, size);
    if (char* end = std::strchr(name, '\n'))
        *end = '\0';
}

// On a socket that connected, these are the credentials the listener had when it called listen.
uint32_t PeerProcess(int fd) {
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return 0;
    return static_cast<uint32_t>(peer.pid);
}

// The walk starts with this process itself and climbs by parent. A parent that cannot be read is
// 0, which ends it as init does; a desktop of 0 stops nothing.
void FindRunHosts(RunHosts* hosts, uint32_t desktop) {
    hosts->count = 0;
    // Never init: a program that is process 1 of its container is no host of the run.
    for (uint32_t pid = static_cast<uint32_t>(getpid());
         pid > 1 && pid != desktop && hosts->count < kMaxRunHosts; pid = ParentOf(pid))
        hosts->pids[hosts->count++] = pid;
}

namespace {

void AddKind(RunHostKinds* kinds, const char* name, size_t length) {
    // A name that does not fit with its zero is dropped, not cut: OfRunHostKind compares whole
    // names.
    if (length == 0 || length >= kHostKindLength || kinds->count == kMaxHostKinds)
        return;
    std::memcpy(kinds->names[kinds->count], name, length);
    kinds->names[kinds->count++][length] = '\0';
}

} // namespace

void FindRunHostKinds(RunHostKinds* kinds, const RunHosts& hosts) {
    kinds->count = 0;
    for (size_t i = 0; i < hosts.count; ++i) {
        char name[kHostKindLength], path[64];
        CommandOf(hosts.pids[i], name, sizeof name);
        AddKind(kinds, name, std::strlen(name));
        // The kernel keeps only 15 bytes of a command name, so gnome-terminal-server reads as
        // "gnome-terminal-"; the executable's file name can give it whole.
        std::snprintf(path, sizeof path, "/proc/%u/exe", hosts.pids[i]);
        ssize_t length = readlink(path, name, sizeof name - 1);
        if (length > 0) {
            name[length] = '\0';
            const char* base = std::strrchr(name, '/');
            base = base ? base + 1 : name;
            AddKind(kinds, base, std::strlen(base));
        }
    }
    const char* term = std::getenv("TERM");
    // TERM counts only where a standard descriptor is a terminal. "xterm-kitty" gives "kitty" and
    // "foot-extra" gives "foot"; "xterm-256color" keeps its prefix and gives "xterm".
    if (term && (isatty(0) || isatty(1) || isatty(2))) {
        if (!std::strncmp(term, "xterm-", 6) && std::strcmp(term + 6, "256color"))
            term += 6;
        const char* dash = std::strchr(term, '-');
        AddKind(kinds, term, dash ? static_cast<size_t>(dash - term) : std::strlen(term));
    }
}

int ConnectUnixSocket(const char* path, bool waiting) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path);
    // Without waiting, a listener whose queue is full fails the connect at once. The descriptor is
    // set back to blocking once connected.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (waiting ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    if (!waiting)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int ConnectSessionWayland(char* path, size_t size, bool waiting) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!name)
        name = "wayland-0";
    // An absolute name stands alone; a relative one needs XDG_RUNTIME_DIR. A length of size or
    // more means snprintf cut the path, which is then refused.
    int length = name[0] == '/' ? std::snprintf(path, size, "%s", name)
                 : runtime      ? std::snprintf(path, size, "%s/%s", runtime, name)
                                : -1;
    if (length < 0 || static_cast<size_t>(length) >= size)
        return -1;
    return ConnectUnixSocket(path, waiting);
}

namespace {
int spareWayland = -1;
} // namespace

// Takes ownership of fd; a spare kept earlier is closed first, so at most one is held.
void SpareSessionWayland(int fd) {
    DropSpareSessionWayland();
    spareWayland = fd;
}

// The caller owns the descriptor from here on; a second take gives -1.
int TakeSpareSessionWayland() {
    int fd = spareWayland;
    spareWayland = -1;
    return fd;
}

void DropSpareSessionWayland() {
    if (spareWayland >= 0)
        close(spareWayland);
    spareWayland = -1;
}

uint32_t SessionCompositor() {
    char path[512];
    int fd = ConnectSessionWayland(path, sizeof path, true);
    if (fd < 0)
        return 0;
    uint32_t compositor = PeerProcess(fd);
    close(fd);
    return compositor;
}
