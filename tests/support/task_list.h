// What the integration suites share: the task list as the desktop layer reports it in this
// process, and runs of the real appquit binary.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/process.h"

// The titles of the current snapshot, in its order.
std::vector<std::string> ListedTitles();
// The handle of the first entry with that title, or 0.
HWND ListedWindow(const std::string& title);

// Runs appquit with the arguments, after the environment assignments or env(1) options given.
ProcessResult Appquit(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {});

// Whether valgrind can check the binary: it is installed and the build has no sanitizers.
bool HaveValgrind();

struct MemcheckResult {
    int status;
    bool clean; // no error, and nothing in use at exit but the loader's own (loader.supp)
    std::string log;
};
// prefix: what runs valgrind (env(1) with assignments, say); nothing by default.
MemcheckResult Memcheck(const std::vector<std::string>& args, const std::string& logPath,
                        const std::vector<std::string>& prefix = {});

// The desktop killed or stopped (SIGSTOP) while a run waits for a stubborn window titled
// "Doomed": the run's timeout, and what it then prints and returns. Windows go with their
// server; a server that stops answering is not one whose windows went.
struct GoingAwayCase {
    const char* what;
    int signal;
    const char* timeout;
    int status;
    const char* output;
};
extern const GoingAwayCase kGoingAwayCases[2];
// Runs appquit (argv) until the client that logs to logPath has its request, then signals the
// desktop's server as the case says; what the run printed and its status (-1: still running
// after 30 s, and killed), and into *errors what it said on standard error.
ProcessResult RunAsDesktopGoes(const std::vector<std::string>& argv, const std::string& logPath,
                               pid_t server, const GoingAwayCase& c, std::string* errors);
// The same with what to do once the client has its request.
ProcessResult RunAndMeanwhile(const std::vector<std::string>& argv, const std::string& logPath,
                              const std::function<void()>& meanwhile);

// A run against a socket at path that accepts nobody (DISPLAY or WAYLAND_DISPLAY names it in the
// environment given): either one that refuses at once (bound, not listening) or one whose queue
// is full, where a connect blocks; the latter also with SIGALRM blocked in the mask the run
// inherits. Each run (a quit run) must give the desktop up within its own bound: no match when the
// connect was refused; when it blocked, status 3, as its windows are not known, and the line on
// standard error that names what did not answer (server: "the X server", "the compositor").
void ExpectSocketsThatAcceptNobodyAreNone(const std::string& path,
                                          const std::vector<std::string>& environment,
                                          const std::string& server);
