// gnome_floor: the least a window search by title can do on GNOME Shell, for comparison. Makes
// the one call to appquit's shell extension that lists the windows with their clients (what a run
// needs to close none the shell's close would kill), and exits 0 when the title of one a taskbar
// shows contains the argument, 2 otherwise. With --quit it then asks the extension to close every
// such window, all calls sent before the first answer is read. The list is asked without waiting,
// as appquit asks it: sd-bus sends it with the bus's welcome, where a call that waits would first
// wait for that welcome.
#include <cstdint>
#include <cstring>

#include <systemd/sd-bus.h>

namespace {

int pending;
sd_bus_message* reply;

int OnList(sd_bus_message* list, void*, sd_bus_error*) {
    --pending;
    if (sd_bus_message_is_method_error(list, nullptr) <= 0)
        reply = sd_bus_message_ref(list);
    return 0;
}

int OnClosed(sd_bus_message*, void*, sd_bus_error*) {
    --pending;
    return 0;
}

// sd-bus's process returns 0 also after the callback of a call that timed out: pending is
// looked at again before waiting.
void Answered(sd_bus* bus) {
    while (pending > 0) {
        int processed = sd_bus_process(bus, nullptr);
        if (processed < 0 || (processed == 0 && pending > 0 && sd_bus_wait(bus, UINT64_MAX) < 0))
            break;
    }
}

} // namespace

int main(int argc, char** argv) {
    bool quit = argc == 3 && !std::strcmp(argv[1], "--quit");
    if (!quit && argc != 2)
        return 1;
    const char* needle = argv[argc - 1];
    sd_bus* bus = nullptr;
    int found = 0;
    if (sd_bus_open_user(&bus) >= 0 &&
        sd_bus_call_method_async(bus, nullptr, "io.github.appquit.WindowList",
                                 "/io/github/appquit/WindowList", "io.github.appquit.WindowList",
                                 "ListWithClients", OnList, nullptr, "") >= 0)
        ++pending;
    Answered(bus);
    if (reply && sd_bus_message_enter_container(reply, 'a', "(usubuu)") > 0) {
        uint32_t id, pid, x, window;
        const char* title;
        int taskbar;
        while (sd_bus_message_read(reply, "(usubuu)", &id, &title, &pid, &taskbar, &x, &window) > 0)
            if (taskbar && std::strstr(title, needle)) {
                ++found;
                if (quit && sd_bus_call_method_async(bus, nullptr, sd_bus_message_get_sender(reply),
                                                     "/io/github/appquit/WindowList",
                                                     "io.github.appquit.WindowList", "Close",
                                                     OnClosed, nullptr, "u", id) >= 0)
                    ++pending;
            }
    }
    Answered(bus);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return found ? 0 : 2;
}
