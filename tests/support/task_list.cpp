// The shared helpers behind task_list.h.
#include "tests/support/task_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

SWBLOCK block;

// A fresh list on a fresh connection each time, as a run takes it, so that one mishap on a busy
// machine does not stand for the rest of the suite: a connection the compositor dropped (this
// process reads only when it lists, and a compositor drops a client that lets too many events
// pile up) would keep the windows it listed before the drop, as a run keeps them over a
// compositor's restart, and a list taken once the desktop was slower than the bound would be the
// last one it gave.
ULONG Snapshot() {
    WinTerminate(1);
    WinInitialize(0);
    return WinQuerySwitchList(1, &block, sizeof block);
}

} // namespace

std::vector<std::string> ListedTitles() {
    ULONG n = Snapshot();
    std::vector<std::string> titles;
    for (ULONG i = 0; i < n; ++i)
        titles.push_back(block.aswentry[i].swctl.szSwtitle);
    return titles;
}

HWND ListedWindow(const std::string& title) {
    ULONG n = Snapshot();
    for (ULONG i = 0; i < n; ++i)
        if (title == block.aswentry[i].swctl.szSwtitle)
            return block.aswentry[i].swctl.hwnd;
    return 0;
}

ProcessResult Appquit(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(APPQUIT_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

bool HaveValgrind() {
#ifdef APPQUIT_SANITIZED
    return false; // a sanitized binary cannot run under valgrind
#else
    return RunProcess({"sh", "-c", "command -v valgrind"}).status == 0;
#endif
}

MemcheckResult Memcheck(const std::vector<std::string>& args, const std::string& logPath,
                        const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(),
                {"valgrind", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=all",
                 "--errors-for-leak-kinds=all", "--suppressions=" LOADER_SUPPRESSIONS,
                 "--log-file=" + logPath, APPQUIT_BINARY});
    argv.insert(argv.end(), args.begin(), args.end());
    int status = RunProcess(argv).status;
    std::string log = ReadFile(logPath);
    // Every block still in use at exit, reachable or not, counts as an error unless suppressed.
    return {status, log.find("ERROR SUMMARY: 0 errors") != std::string::npos, log};
}

const GoingAwayCase kGoingAwayCases[2] = {
    {"killed", SIGTERM, "60", 0, "Sending quit command to 'Doomed'\n"},
    {"stopped", SIGSTOP, "2", 3,
     "Sending quit command to 'Doomed'\nTimeout on 'Doomed'. Not terminated!\n"},
};

ProcessResult RunAsDesktopGoes(const std::vector<std::string>& argv, const std::string& logPath,
                               pid_t server, const GoingAwayCase& c, std::string* errors) {
    const std::string errorsPath = logPath + ".errors";
    std::vector<std::string> redirected = {"sh", "-c", "exec \"$@\" 2>\"$0\"", errorsPath};
    redirected.insert(redirected.end(), argv.begin(), argv.end());
    ProcessResult run = RunAndMeanwhile(redirected, logPath, [&] { kill(server, c.signal); });
    *errors = ReadFile(errorsPath);
    return run;
}

ProcessResult RunAndMeanwhile(const std::vector<std::string>& argv, const std::string& logPath,
                              const std::function<void()>& meanwhile) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, ""};
    pid_t appquit = SpawnWithOutput(argv, fds[1]);
    close(fds[1]);
    // The client has its request; once appquit sleeps between two polls, it has also read every
    // answer of its pass, so that what happens next happens during its wait. (A compositor
    // stopped between the two leaves a close unanswered: 2006, a sound but other story.)
    WaitUntil([&] { return !ReadFile(logPath).empty(); });
    WaitUntil([&] {
        std::string call = ReadFile("/proc/" + std::to_string(appquit) + "/syscall");
        return std::atol(call.c_str()) == SYS_clock_nanosleep;
    });
    meanwhile();
    int status = WaitForExit(appquit, 30000);
    if (status < 0)
        Kill(appquit);
    std::string output = ReadAll(fds[0]);
    close(fds[0]);
    return {status, output};
}

void ExpectSocketsThatAcceptNobodyAreNone(const std::string& path,
                                          const std::vector<std::string>& environment,
                                          const std::string& server) {
    const std::string errors = path + ".errors";
    const std::string line =
        "appquit: " + server + " did not answer within 5 s, so nothing is known of its windows";
    const struct {
        const char* what;
        bool listens;
        bool alarmBlocked;
    } cases[] = {
        {"refuses", false, false},
        {"never accepts", true, false},
        {"never accepts, SIGALRM blocked", true, true},
    };
    for (const auto& c : cases) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        unlink(path.c_str());
        std::vector<int> sockets = {socket(AF_UNIX, SOCK_STREAM, 0)};
        ASSERT_EQ(bind(sockets[0], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Connections that nobody accepts fill the queue, and the next connect blocks.
        if (c.listens) {
            ASSERT_EQ(listen(sockets[0], 0), 0);
            for (int queued = 0; queued < 64; ++queued) {
                int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                sockets.push_back(filler);
                if (connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                    break;
            }
        }
        sigset_t blocked, previous;
        sigemptyset(&blocked);
        if (c.alarmBlocked)
            sigaddset(&blocked, SIGALRM);
        sigprocmask(SIG_BLOCK, &blocked, &previous); // the run inherits the mask
        std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>" + errors, "sh", "env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(), {APPQUIT_BINARY, "x", "SQ", "5"});
        ProcessResult result = RunWithin(argv, 30000);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        // One that refuses is not reached; one that never answers may hold windows.
        EXPECT_EQ(result.status, c.listens ? 3 : 2) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_EQ(ReadFile(errors).find(line) != std::string::npos, c.listens)
            << c.what << ": " << ReadFile(errors);
        unlink(errors.c_str());
        for (int fd : sockets)
            close(fd);
        unlink(path.c_str());
    }
}
