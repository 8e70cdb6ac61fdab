// The shared helpers behind task_list.h.
#include "tests/support/task_list.h"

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
                                     "--log-file=" + logPath,
                                     APPQUIT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = RunProcess(argv).status;
    std::string log = ReadFile(logPath);
    return {status, log.find("in use at exit: 0 bytes in 0 blocks") != std::string::npos, log};
}
