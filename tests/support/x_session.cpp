// The private X desktop behind x_session.h.
#include "tests/support/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <xcb/xcb.h>

extern char** environ;

namespace {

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

// Whether a property of window holds the value (any value, when value is 0).
bool PropertyHolds(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, uint32_t value) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    bool holds = false;
    if (reply && reply->format == 32) {
        const uint32_t* values = static_cast<uint32_t*>(xcb_get_property_value(reply));
        int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !holds; ++i)
            holds = value == 0 || values[i] == value;
    }
    std::free(reply);
    return holds;
}

// A window manager is ready once it manages a window mapped now. One mapped while it is still
// starting may be left alone for good, so the probe window is mapped again until the manager
// gives it WM_STATE; then it is destroyed and waited out of the manager's client list.
bool ManagesNewWindows() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_atom_t state = Intern(c, "WM_STATE");
    xcb_atom_t clientList = Intern(c, "_NET_CLIENT_LIST");
    xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    bool managed = false;
    for (int attempt = 0; attempt < 50 && !managed; ++attempt) {
        xcb_map_window(c, probe);
        Sync(c);
        managed = WaitUntil([&] { return PropertyHolds(c, probe, state, 0); }, 200);
        if (!managed) {
            xcb_unmap_window(c, probe);
            Sync(c);
        }
    }
    xcb_destroy_window(c, probe);
    Sync(c);
    WaitUntil([&] { return !PropertyHolds(c, screen->root, clientList, probe); });
    xcb_disconnect(c);
    return managed;
}

} // namespace

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

void Sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(text.substr(at, next - at));
    return lines;
}

void PauseMs(int ms) {
    timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

pid_t Spawn(const std::vector<std::string>& argv) {
    return SpawnWith(argv, -1);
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
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {-1, ""};
    pid_t pid = SpawnWith(argv, fds[1]);
    close(fds[1]);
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

int WaitForExit(pid_t pid, int boundMs) {
    int status = 0;
    bool reapedBefore = false;
    bool ended = WaitUntil(
        [&] {
            pid_t r = waitpid(pid, &status, WNOHANG);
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

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void Kill(pid_t pid) {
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

std::string StartXSession(XSession* session) {
    char dirTemplate[] = "/tmp/appquit-test-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return "cannot make a scratch folder";
    session->dir = dirTemplate;

    // Xvfb picks a free display and writes its number to the pipe: never a fixed number, since
    // other X servers may run on the same machine.
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    session->server = SpawnWith({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                -1, session->dir + "/xvfb.log");
    close(fds[1]);
    if (!session->server) {
        close(fds[0]);
        return "cannot start Xvfb (is the xvfb package installed?)";
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return "Xvfb did not report its display";
    session->display = ":" + number;
    setenv("DISPLAY", session->display.c_str(), 1);
    return session->windowManagerName.empty() ? "" : StartWindowManager(session);
}

std::string StartWindowManager(XSession* session) {
    const std::string& name = session->windowManagerName;
    std::string log = session->dir + "/" + name + ".log";
    if (name == "openbox")
        session->windowManager = SpawnWith({"openbox", "--sm-disable"}, -1, log);
    else if (name == "twm")
        session->windowManager = SpawnWith({"twm", "-f", TWMRC_FILE}, -1, log);
    else
        return "unknown window manager " + name;
    if (!session->windowManager)
        return "cannot start " + name + " (is its package installed?)";
    return ManagesNewWindows() ? "" : name + " did not come up";
}

void StopWindowManager(XSession* session) {
    if (!session->windowManager)
        return;
    Kill(session->windowManager);
    session->windowManager = 0;
}

void StopXSession(XSession* session) {
    StopWindowManager(session);
    Kill(session->server);
    session->server = 0;
    if (!session->dir.empty())
        RunProcess({"rm", "-rf", session->dir});
}
