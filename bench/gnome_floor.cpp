// gnome_floor: the least a window search by title can do on GNOME Shell, for comparison. Makes
// the one call to appquit's shell extension that lists the windows with their clients (what a run
// needs to close none the shell's close would kill), and exits 0 when the title of one a taskbar
// shows contains the argument, 2 otherwise.
#include <cstdint>
#include <cstring>

#include <systemd/sd-bus.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
    sd_bus* bus = nullptr;
    sd_bus_message* reply = nullptr;
    int found = 0;
    if (sd_bus_open_user(&bus) >= 0 &&
        sd_bus_call_method(bus, "io.github.appquit.WindowList", "/io/github/appquit/WindowList",
                           "io.github.appquit.WindowList", "ListWithClients", nullptr, &reply,
                           "") >= 0 &&
        sd_bus_message_enter_container(reply, 'a', "(usubuu)") > 0) {
        uint32_t id, pid, x, window;
        const char* title;
        int taskbar;
        while (sd_bus_message_read(reply, "(usubuu)", &id, &title, &pid, &taskbar, &x, &window) > 0)
            if (taskbar && std::strstr(title, argv[1]))
                found = 1;
    }
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return found ? 0 : 2;
}
