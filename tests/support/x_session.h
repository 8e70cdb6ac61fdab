// A private X desktop for the integration tests: Xvfb on a display it picks itself, optionally
// openbox, sample_window clients, and runs of the real appquit binary.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <string>
#include <vector>

struct XSession {
    pid_t server = 0;
    std::string windowManagerName; // "openbox", "twm", or empty for none
    pid_t windowManager = 0;
    std::string display; // ":N"
    std::string dir;     // scratch folder for logs
};

// Starts Xvfb, and the window manager the session names, and points DISPLAY at the server. Empty
// error when it worked.
std::string StartXSession(XSession* session);
void StopXSession(XSession* session);
// Starts or stops the window manager of a running session.
std::string StartWindowManager(XSession* session);
void StopWindowManager(XSession* session);

struct ProcessResult {
    int status; // exit status, or 128 + signal
    std::string output;
};

pid_t Spawn(const std::vector<std::string>& argv);
// Starts a command with its standard output on fd.
pid_t SpawnWithOutput(const std::vector<std::string>& argv, int fd);
// Reads fd to its end.
std::string ReadAll(int fd);
// Runs a command to its end and captures its standard output.
ProcessResult RunProcess(const std::vector<std::string>& argv);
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

xcb_atom_t Intern(xcb_connection_t* c, const char* name);
// Returns once the server has carried out every request sent on c before.
void Sync(xcb_connection_t* c);
