// The child processes behind process.h.
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>

// Starts child processes through one spawning helper, waits for them to end, and turns what they
// print or log into lines that tests can compare. A process id of 0 stands for a failed start
// throughout. Output is captured through a pipe whose write end the parent closes after spawning,
// since reading ends only when no writer is left. Waiting also reaps the child, so its exit status
// can be collected only once.
extern char** environ;

namespace {

// The pointers borrow from args, which must outlive the result; the closing null is how the spawn
// call finds the end.
std::vector<char*> Argv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

pid_t SpawnWith(const std::vector<std::string>& args, int stdoutFd,
                const std::string& logPath = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (!logPath.empty()) {
        // File actions run in the order added: standard error opens the log first, then standard
        // output duplicates it, so both share one file offset.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (stdoutFd < 0)
            posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    pid_t pid = 0;
    std::vector<char*> argv = Argv(args);
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

} // namespace

// Only text ended by a line feed counts: "a\nb" gives just "a", so a line still being written is
// left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(text.substr(at, next - at));
    return lines;
}

void PauseMs(int ms) {
    // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

pid_t Spawn(const std::vector<std::string>& argv) {
    return SpawnWith(argv, -1);
}

pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& logPath) {
    return SpawnWith(argv, -1, logPath);
}

pid_t SpawnWithOutput(const std::vector<std::string>& argv, int fd) {
    return SpawnWith(argv, fd);
}

std::string ReadAll(int fd) {
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buffer, static_cast<size_t>(n));
    return output;
}

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    int fds[2];
    // Close-on-exec keeps the child from inheriting both pipe ends; the copy made on its standard
    // output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, ""};
    pid_t pid = SpawnWith(argv, fds[1]);
    close(fds[1]);
    // Reading before waiting keeps a child with much output from blocking on a full pipe.
    std::string output = ReadAll(fds[0]);
    close(fds[0]);
    if (pid == 0)
        return {-1, output};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, output};
}

ProcessResult RunWithin(const std::vector<std::string>& argv, int boundMs) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, ""};
    pid_t pid = SpawnWith(argv, fds[1]);
    close(fds[1]);
    int status = pid ? WaitForExit(pid, boundMs) : -1;
    if (pid && status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string output = ReadAll(fds[0]);
    close(fds[0]);
    return {status, output};
}

int WaitForExit(pid_t pid, int boundMs) {
    int status = 0;
    bool reapedBefore = false;
    bool ended = WaitUntil(
        [&] {
            pid_t r = waitpid(pid, &status, WNOHANG);
            // ECHILD means the child's status was already collected, for instance by Running; it
            // then counts as ended with status 0.
            reapedBefore = r < 0 && errno == ECHILD;
            return r == pid || reapedBefore;
        },
        boundMs);
    if (!ended)
        return -1;
    if (reapedBefore)
        return 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Once the child has ended, this call reaps it and drops its status.
bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void Kill(pid_t pid) {
    // To kill(), 0 or a negative id would address whole process groups, so a failed start stops
    // here.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (WaitForExit(pid, 5000) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SentRequests(const std::string& output) {
    const std::string prefix = "Sending ", middle = " command to '";
    std::vector<std::string> sent;
    for (const std::string& line : Lines(output)) {
        size_t at = line.find(middle);
        // "Sending quit command to 'Doc'" becomes "quit Doc": the verb lies between prefix and
        // middle, and the final quote is cut off.
        if (line.rfind(prefix, 0) == 0 && at != std::string::npos && line.back() == '\'')
            sent.push_back(line.substr(prefix.size(), at - prefix.size()) + " " +
                           line.substr(at + middle.size(), line.size() - at - middle.size() - 1));
    }
    std::sort(sent.begin(), sent.end());
    return sent;
}

std::vector<std::string> ReceivedRequests(const std::string& logPath, size_t count) {
    WaitUntil([&] { return Lines(ReadFile(logPath)).size() >= count; }, 60000);
    std::vector<std::string> received = Lines(ReadFile(logPath));
    std::sort(received.begin(), received.end());
    return received;
}
