// The shared helpers behind task_list.h.
#include "tests/support/task_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

SWBLOCK block;

} // namespace

std::vector<std::string> ListedTitles() {
    ULONG n = WinQuerySwitchList(1, &block, sizeof block);
    std::vector<std::string> titles;
    for (ULONG i = 0; i < n; ++i)
        titles.push_back(block.aswentry[i].swctl.szSwtitle);
    return titles;
}

HWND ListedWindow(const std::string& title) {
    ULONG n = WinQuerySwitchList(1, &block, sizeof block);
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

MemcheckResult Memcheck(const std::vector<std::string>& args, const std::string& logPath) {
    std::vector<std::string> argv = {"valgrind",
                                     "--error-exitcode=99",
                                     "--leak-check=full",
                                     "--show-leak-kinds=all",
                                     "--errors-for-leak-kinds=all",
                                     "--suppressions=" LOADER_SUPPRESSIONS,
                                     "--log-file=" + logPath,
                                     APPQUIT_BINARY};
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
                               pid_t server, const GoingAwayCase& c) {
    return RunAndMeanwhile(argv, logPath, [&] { kill(server, c.signal); });
}

ProcessResult RunAndMeanwhile(const std::vector<std::string>& argv, const std::string& logPath,
                              const std::function<void()>& meanwhile) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, ""};
    pid_t appquit = SpawnWithOutput(argv, fds[1]);
    close(fds[1]);
    // Once the client has the request, appquit is in its wait (or about to be).
    WaitUntil([&] { return !ReadFile(logPath).empty(); });
    meanwhile();
    int status = WaitForExit(appquit, 30000);
    if (status < 0)
        Kill(appquit);
    std::string output = ReadAll(fds[0]);
    close(fds[0]);
    return {status, output};
}
