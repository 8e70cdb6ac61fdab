// timeit: times whole commands side by side. Each round runs every command once, in an order
// that rotates from round to round, after warm-up rounds that are not counted. Prints, per
// command, as tab-separated columns: the median, min and max wall time (ms), the median of its
// per-round ratio to the first command, its peak resident memory (KiB) and its median CPU time
// (user and system, ms).
//   timeit ROUNDS WARMUP LABEL=command args... [-- LABEL=command args...]...
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
    std::string label;
    std::vector<char*> argv;
    std::vector<double> ms;
    std::vector<double> ratio;
    std::vector<double> cpuMs;
    long maxRssKb = 0;
    double lastCpuMs = 0;
};

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double RunOnce(Command& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    double start = Now();
    pid_t pid;
    if (posix_spawnp(&pid, command.argv[0], &actions, nullptr, command.argv.data(), environ)) {
        std::fprintf(stderr, "timeit: cannot run %s\n", command.argv[0]);
        std::exit(1);
    }
    int status;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    double elapsed = Now() - start;
    posix_spawn_file_actions_destroy(&actions);
    command.maxRssKb = std::max(command.maxRssKb, usage.ru_maxrss);
    command.lastCpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return elapsed;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: timeit ROUNDS WARMUP LABEL=cmd args [-- LABEL=cmd args]...\n");
        return 2;
    }
    int rounds = std::atoi(argv[1]);
    int warmup = std::atoi(argv[2]);
    std::vector<Command> commands;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--"))
            continue;
        Command command;
        char* equals = std::strchr(argv[i], '=');
        command.label.assign(argv[i], equals);
        command.argv.push_back(equals + 1);
        while (i + 1 < argc && std::strcmp(argv[i + 1], "--"))
            command.argv.push_back(argv[++i]);
        command.argv.push_back(nullptr);
        commands.push_back(command);
    }
    size_t n = commands.size();
    for (int round = 0; round < warmup + rounds; ++round) {
        std::vector<double> times(n);
        for (size_t k = 0; k < n; ++k) {
            size_t c = (k + round) % n;
            times[c] = RunOnce(commands[c]);
        }
        if (round < warmup)
            continue;
        for (size_t c = 0; c < n; ++c) {
            commands[c].ms.push_back(times[c]);
            commands[c].ratio.push_back(times[c] / times[0]);
            commands[c].cpuMs.push_back(commands[c].lastCpuMs);
        }
    }
    for (const Command& command : commands) {
        auto [lo, hi] = std::minmax_element(command.ms.begin(), command.ms.end());
        std::printf("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%ld\t%.2f\n", command.label.c_str(),
                    Median(command.ms), *lo, *hi, Median(command.ratio), command.maxRssKb,
                    Median(command.cpuMs));
    }
    return 0;
}
