// window_list_double: stands in for appquit's GNOME Shell extension on a session bus, with the
// windows its arguments title (every one native), and drops the calls it is told to, as GJS does
// now and then while its garbage collector sweeps. It logs each call it receives, in order:
//
//   window_list_double --log FILE [--drop N,M,...] [--close-delay MS]
//                      [--shell UUID=STATE[:ERROR]]... [--no-list] TITLE...
//                      [--run OUTPUT COMMAND ARGS...]
//
// --run plays GNOME Shell starting a terminal from its dash, and the windows are its own, as the
// shell names its own process for windows it launched: once it serves, it runs the command as its
// child, with standard output to OUTPUT.
//
// --close-delay plays a busy shell: each close is answered MS milliseconds after it is taken.
// Calls are numbered from 1 across the methods; a dropped call is logged "dropped
// ListWithClients" or "dropped Close ID" and never answered. Windows have ids 1, 2, ...
// in argument order; Close takes the window off the list and says so (WindowClosed). With --shell
// it stands in for GNOME Shell as well, and tells GetExtensionInfo each extension's state (and
// error) as given; with --no-list it stands in for the shell alone, without the extension's name.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

namespace {

struct Window {
    std::string title;
    bool open;
};

struct Extension {
    double state;
    std::string error;
};

std::vector<Window> windows;
std::map<std::string, Extension> extensions;
std::set<long> dropped;
uint32_t windowPid; // 0 but with --run
long calls;
long closeDelayMs;
FILE* logFile;

// Logs the call; true when it is to be dropped.
bool Received(const std::string& call) {
    bool drop = dropped.count(++calls) != 0;
    std::fprintf(logFile, "%s%s\n", drop ? "dropped " : "", call.c_str());
    std::fflush(logFile);
    return drop;
}

int ListWithClients(sd_bus_message* call, void*, sd_bus_error*) {
    if (Received("ListWithClients"))
        return 1;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "(usubuu)");
    for (size_t i = 0; r >= 0 && i < windows.size(); ++i)
        if (windows[i].open)
            r = sd_bus_message_append(reply, "(usubuu)", uint32_t(i + 1), windows[i].title.c_str(),
                                      windowPid, 1, 0u, 0u);
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int Close(sd_bus_message* call, void*, sd_bus_error*) {
    uint32_t id = 0;
    int r = sd_bus_message_read(call, "u", &id);
    if (r < 0)
        return r;
    if (Received("Close " + std::to_string(id)))
        return 1;
    bool found = id >= 1 && id <= windows.size() && windows[id - 1].open;
    if (found) {
        windows[id - 1].open = false;
        // As the extension tells of a window that went.
        sd_bus_emit_signal(sd_bus_message_get_bus(call), "/io/github/appquit/WindowList",
                           "io.github.appquit.WindowList", "WindowClosed", "u", id);
    }
    if (closeDelayMs > 0)
        usleep(static_cast<useconds_t>(closeDelayMs) * 1000);
    return sd_bus_reply_method_return(call, "b", found ? 1 : 0);
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ListWithClients", "", "a(usubuu)", ListWithClients, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Close", "u", "b", Close, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("WindowClosed", "u", 0),
    SD_BUS_VTABLE_END,
};

// As GNOME Shell does: an empty dictionary for an extension it does not know.
int GetExtensionInfo(sd_bus_message* call, void*, sd_bus_error*) {
    const char* uuid = "";
    int r = sd_bus_message_read(call, "s", &uuid);
    if (r < 0)
        return r;
    auto known = extensions.find(uuid);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0 && known == extensions.end())
        r = sd_bus_message_append(reply, "a{sv}", 0);
    else if (r >= 0)
        r = sd_bus_message_append(reply, "a{sv}", 3, "uuid", "s", uuid, "state", "d",
                                  known->second.state, "error", "s", known->second.error.c_str());
    if (r >= 0)
        r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

const sd_bus_vtable kShellVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetExtensionInfo", "s", "a{sv}", GetExtensionInfo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv) {
    bool list = true;
    char** command = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--run") && i + 2 < argc) {
            command = argv + i + 1;
            windowPid = static_cast<uint32_t>(getpid());
            break;
        }
        if (!std::strcmp(argv[i], "--shell") && i + 1 < argc) {
            std::string given = argv[++i];
            size_t equals = given.find('='), colon = given.find(':', equals);
            extensions[given.substr(0, equals)] = {
                std::atof(given.c_str() + equals + 1),
                colon == std::string::npos ? "" : given.substr(colon + 1)};
        } else if (!std::strcmp(argv[i], "--no-list")) {
            list = false;
        } else if (!std::strcmp(argv[i], "--log") && i + 1 < argc) {
            logFile = std::fopen(argv[++i], "a");
        } else if (!std::strcmp(argv[i], "--close-delay") && i + 1 < argc) {
            closeDelayMs = std::atol(argv[++i]);
        } else if (!std::strcmp(argv[i], "--drop") && i + 1 < argc) {
            for (char* at = argv[++i]; *at;) {
                dropped.insert(std::strtol(at, &at, 10));
                at += *at == ',';
            }
        } else {
            windows.push_back({argv[i], true});
        }
    }
    sd_bus* bus = nullptr;
    if (!logFile || sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/io/github/appquit/WindowList",
                                 "io.github.appquit.WindowList", kVtable, nullptr) < 0 ||
        (!extensions.empty() &&
         (sd_bus_add_object_vtable(bus, nullptr, "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                                   kShellVtable, nullptr) < 0 ||
          sd_bus_request_name(bus, "org.gnome.Shell", 0) < 0)) ||
        (list && sd_bus_request_name(bus, "io.github.appquit.WindowList", 0) < 0)) {
        std::fprintf(stderr, "window_list_double: cannot serve\n");
        return 1;
    }
    if (command && fork() == 0) {
        int output = open(command[0], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || dup2(output, 1) < 0)
            _exit(127);
        execvp(command[1], command + 1);
        _exit(127);
    }
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return 1;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0)
            return 1;
    }
}
