// The processes that host a run: its own and those it descends from (the shell, the terminal).
// Their windows are never in the task list: a search that matches the terminal running appquit
// would otherwise ask that terminal to quit, and the run would end with it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kMaxRunHosts = 64;

struct RunHosts {
    uint32_t pids[kMaxRunHosts];
    size_t count;
};

// The run's own process id, then its parent's, and so on, up to the desktop's own process (the
// compositor or GNOME Shell, 0 when unknown), never it nor init (process 1): GNOME Shell starts
// the terminals of its dash, and names itself as the process of windows it launched over socket
// pairs of its own.
void FindRunHosts(RunHosts* hosts, uint32_t desktop);

// The process at the other end of a connected Unix socket; 0 when unknown.
uint32_t PeerProcess(int fd);

// What kinds of program may host the run, for a desktop that names no process of its windows:
// the hosts' command and executable names, and on a terminal the one TERM names ("foot";
// "xterm-kitty" as "kitty"), which a run in a PID namespace of its own has where it sees no
// host outside.
constexpr size_t kMaxHostKinds = 2 * kMaxRunHosts + 1;
constexpr size_t kHostKindLength = 64;

struct RunHostKinds {
    char names[kMaxHostKinds][kHostKindLength];
    size_t count;
};

void FindRunHostKinds(RunHostKinds* kinds, const RunHosts& hosts);

inline bool IsRunHost(const RunHosts& hosts, uint32_t pid) {
    for (size_t i = 0; i < hosts.count; ++i)
        if (hosts.pids[i] == pid)
            return true;
    return false;
}
