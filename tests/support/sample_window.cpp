// sample_window: one titled top-level window that takes the save and quit requests its flags
// name, logs each request it receives, and quits, ignores or quits late as told. Used by the
// integration tests and the demo.
//
// SIGUSR1 unmaps and maps every window again.
//
//   sample_window --title TEXT [--encoding net|utf8|latin1|compound] [--delete] [--save]
//                 [--on-quit exit|close|ignore|MILLISECONDS] [--log FILE] [--count N]
//                 [--pid | --pid-value N] [--machine NAME] [--windowid] [--dialogs]
//                 [--run COMMAND ARGS...]
//
// --count N opens N such windows, titled "TEXT 1" to "TEXT N", mapped in that order; with
// --dialogs every window after the first is a dialog of the first (WM_TRANSIENT_FOR).
// --encoding: net sets _NET_WM_NAME (UTF-8) and WM_NAME; the others set only WM_NAME, of type
// UTF8_STRING, STRING or COMPOUND_TEXT, with the title's bytes as given.
// --pid sets _NET_WM_PID to the client's process, --pid-value to N (a process 1, say); --machine
// sets WM_CLIENT_MACHINE (a client of another machine). --run plays
// a terminal: when a client message of type APPQUIT_TEST_RUN arrives, it runs the command as its
// child, with WINDOWID naming a window inside its own (as a terminal's text area) with --windowid
// and unset without, and logs what the command printed ("out LINE") and its exit status ("status
// N").
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "sample_flags.h"

namespace {

SampleFlags flags;
const char* encoding = "net";
bool takesDelete;
bool takesSave;
bool setsPid;
uint32_t pidValue;   // 0: the client's own
const char* machine; // WM_CLIENT_MACHINE, if any
bool setsWindowId;
bool dialogs;   // every window after the first is a dialog of the first
char** command; // --run: the command and its arguments, null-terminated
std::vector<xcb_window_t> windows;
std::vector<std::string> titles;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

void Log(const char* what, xcb_window_t window) {
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i] == window)
            LogRequest(flags, what, titles[i]);
}

// Runs the command as a terminal would run it: as a child, with WINDOWID naming the text area,
// while the windows go on taking requests (a helper process reads and logs what it prints).
void RunCommand(xcb_window_t textArea, int connection) {
    std::signal(SIGCHLD, SIG_IGN); // the helper is never waited for
    if (fork() != 0)
        return;
    // The windows go with the client, not with the helper.
    close(connection);
    std::signal(SIGCHLD, SIG_DFL);
    int fds[2];
    if (pipe(fds) != 0)
        _exit(1);
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (setsWindowId)
            setenv("WINDOWID", std::to_string(textArea).c_str(), 1);
        else
            unsetenv("WINDOWID");
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(command[0], command);
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1)
        LogRequest(flags, "out", output.substr(at, end - at));
    LogRequest(flags, "status", std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128));
    _exit(0);
}

// SIGUSR1 shows every window anew, unmapped and mapped again, as a user would: sway now and then
// never lists an X window. The signal is read from a descriptor, beside the connection.
int ShowAgainSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC);
}

xcb_generic_event_t* NextEvent(xcb_connection_t* c, int signals) {
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(c))
            return event;
        if (xcb_connection_has_error(c))
            return nullptr;
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, signals >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
            return nullptr;
        signalfd_siginfo info;
        if (signals >= 0 && (fds[1].revents & POLLIN) &&
            read(signals, &info, sizeof info) == sizeof info) {
            for (xcb_window_t window : windows) {
                xcb_unmap_window(c, window);
                xcb_map_window(c, window);
            }
            xcb_flush(c);
        }
    }
}

int Usage() {
    std::fprintf(stderr, "usage: sample_window --title TEXT [--encoding net|utf8|latin1|compound] "
                         "[--delete] [--save] [--on-quit exit|ignore|MS] [--log FILE] "
                         "[--count N] [--pid | --pid-value N] [--windowid] [--dialogs] "
                         "[--run COMMAND ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        int used = TakeSharedFlag(flags, argc, argv, i);
        if (used < 0)
            return 1;
        if (used > 0) {
            i += used - 1;
        } else if (!std::strcmp(argv[i], "--delete")) {
            takesDelete = true;
        } else if (!std::strcmp(argv[i], "--save")) {
            takesSave = true;
        } else if (!std::strcmp(argv[i], "--pid")) {
            setsPid = true;
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--machine")) {
            machine = argv[++i];
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--pid-value")) {
            setsPid = true;
            pidValue = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--windowid")) {
            setsWindowId = true;
        } else if (!std::strcmp(argv[i], "--dialogs")) {
            dialogs = true;
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--run")) {
            command = argv + i + 1;
            break;
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--encoding")) {
            encoding = argv[++i];
        } else {
            return Usage();
        }
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "sample_window: cannot connect to the X server\n");
        xcb_disconnect(c);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_atom_t protocolsAtom = Atom(c, "WM_PROTOCOLS");
    xcb_atom_t deleteAtom = Atom(c, "WM_DELETE_WINDOW");
    xcb_atom_t saveAtom = Atom(c, "WM_SAVE_YOURSELF");
    xcb_atom_t pingAtom = Atom(c, "_NET_WM_PING");
    xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
    xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    xcb_atom_t runAtom = Atom(c, "APPQUIT_TEST_RUN");
    uint32_t pid = pidValue ? pidValue : static_cast<uint32_t>(getpid());
    xcb_atom_t type = !std::strcmp(encoding, "utf8")       ? utf8
                      : !std::strcmp(encoding, "compound") ? Atom(c, "COMPOUND_TEXT")
                                                           : xcb_atom_t{XCB_ATOM_STRING};
    xcb_atom_t protocols[2];
    uint32_t protocolCount = 0;
    if (takesDelete)
        protocols[protocolCount++] = deleteAtom;
    if (takesSave)
        protocols[protocolCount++] = saveAtom;

    for (int i = 1; i <= flags.count; ++i) {
        std::string text = NthTitle(flags, i);
        xcb_window_t window = xcb_generate_id(c);
        uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 1,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        uint32_t length = static_cast<uint32_t>(text.size());
        if (!std::strcmp(encoding, "net"))
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netName, utf8, 8, length,
                                text.c_str());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, type, 8, length,
                            text.c_str());
        if (protocolCount)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocolsAtom, XCB_ATOM_ATOM, 32,
                                protocolCount, protocols);
        if (setsPid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
        if (dialogs && !windows.empty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                                XCB_ATOM_WINDOW, 32, 1, &windows.front());
        if (machine)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                                XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(machine)),
                                machine);
        xcb_map_window(c, window);
        windows.push_back(window);
        titles.push_back(text);
    }
    // The text area of a terminal: a window inside the top-level one.
    xcb_window_t textArea = XCB_WINDOW_NONE;
    if (command) {
        textArea = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, textArea, windows.front(), 0, 0, 100, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, textArea);
    }
    xcb_flush(c);

    int signals = ShowAgainSignal();
    int openWindows = static_cast<int>(windows.size());
    while (xcb_generic_event_t* event = NextEvent(c, signals)) {
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == protocolsAtom && message->data.data32[0] == saveAtom) {
                Log("save", message->window);
                // Tell the session manager the state is saved, as the ICCCM asks.
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, message->window, XCB_ATOM_WM_COMMAND,
                                    XCB_ATOM_STRING, 8, std::strlen(flags.title), flags.title);
                xcb_flush(c);
            } else if (message->type == protocolsAtom && message->data.data32[0] == deleteAtom) {
                Log("quit", message->window);
                // --on-quit close: that window goes, and the client with its last one.
                if (flags.closeEach && --openWindows > 0) {
                    xcb_destroy_window(c, message->window);
                    xcb_flush(c);
                } else if (QuitAfterDelay(flags)) {
                    free(event);
                    break;
                }
            } else if (message->type == protocolsAtom && message->data.data32[0] == pingAtom) {
                // A window manager asking whether the client still answers (labwc, before it
                // closes a window): answered as the EWMH says, back to the root window.
                message->window = screen->root;
                xcb_send_event(c, 0, screen->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(message));
                xcb_flush(c);
            } else if (message->type == runAtom && command) {
                RunCommand(textArea, xcb_get_file_descriptor(c));
            } else {
                Log("other", message->window);
            }
        }
        free(event);
    }
    xcb_disconnect(c);
    return 0;
}
