// Child processes for the integration tests: starting them, capturing what they print, waiting
// for them by a condition with a bound, and a few file helpers.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A sample client, and the file where it logs the requests it receives.
struct Client {
    pid_t pid;
    std::string log;
};

struct ProcessResult {
    int status; // exit status, or 128 + signal
    std::string output;
};

pid_t Spawn(const std::vector<std::string>& argv);
// Starts a command with its standard output and error appended to the file at logPath.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& logPath);
// Starts a command with its standard output on fd.
pid_t SpawnWithOutput(const std::vector<std::string>& argv, int fd);
// Reads fd to its end.
std::string ReadAll(int fd);
// Runs a command to its end and captures its standard output.
ProcessResult RunProcess(const std::vector<std::string>& argv);
// The same for a command that may hang: one that outlasts the bound is killed, status -1. Its
// output must fit in a pipe's buffer.
ProcessResult RunWithin(const std::vector<std::string>& argv, int boundMs);
// Waits up to the bound for a child to end; its status, or -1 when it is still running.
int WaitForExit(pid_t pid, int boundMs);
void Kill(pid_t pid);
bool Running(pid_t pid);

// Polls until cond() holds or the bound runs out; says whether it held.
template <typename Cond> bool WaitUntil(Cond cond, int boundMs = 10000);
void PauseMs(int ms);

template <typename Cond> bool WaitUntil(Cond cond, int boundMs) {
    for (int waited = 0; waited < boundMs; waited += 20) {
        if (cond())
            return true;
        PauseMs(20);
    }
    return cond();
}

std::string ReadFile(const std::string& path);
// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

// The requests that appquit's sending lines name, as a client logs them ("quit TITLE"), sorted.
std::vector<std::string> SentRequests(const std::string& output);
// The lines of a client's request log once it holds at least count of them (or the bound ran
// out), sorted.
std::vector<std::string> ReceivedRequests(const std::string& logPath, size_t count);
