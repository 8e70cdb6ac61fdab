// kwin_script: kdotool's way of finding and closing windows on KWin, for comparison: a KWin
// script written to a file, loaded and run over D-Bus (org.kde.KWin /Scripting), that calls back
// with what it found; then the script is unloaded. Exits 0 when a window's caption contains the
// argument, 2 otherwise; with --close it also asks each such window to close.
//
//   kwin_script [--close] TEXT
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <systemd/sd-bus.h>

namespace {

int found = -1;

int OnResult(sd_bus_message* call, void*, sd_bus_error*) {
    int32_t count;
    if (sd_bus_message_read(call, "i", &count) >= 0)
        found = count;
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable kResult[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Result", "i", "", OnResult, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Calls a method of KWin's that takes and returns nothing; false when it failed.
bool CallKWin(sd_bus* bus, const char* path, const char* interface, const char* method) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus, "org.kde.KWin", path, interface, method, &error, nullptr, "");
    sd_bus_error_free(&error);
    return r >= 0;
}

} // namespace

int main(int argc, char** argv) {
    bool close = argc == 3 && !std::strcmp(argv[1], "--close");
    if (!close && argc != 2)
        return 1;
    sd_bus* bus = nullptr;
    const char* self = nullptr;
    if (sd_bus_open_user(&bus) < 0 || sd_bus_get_unique_name(bus, &self) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/", "org.appquit.Bench", kResult, nullptr) < 0)
        return 3;
    // The needle travels percent-encoded, so that no text of it is script.
    char needle[3 * 256 + 1] = "";
    for (size_t i = 0; argv[argc - 1][i] && i < 256; ++i)
        std::snprintf(needle + 3 * i, 4, "%%%02X", static_cast<unsigned char>(argv[argc - 1][i]));
    char path[] = "/tmp/kwin_script-XXXXXX.js";
    int fd = mkstemps(path, 3);
    FILE* script = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!script)
        return 3;
    // KWin 6 lists windows with windowList(), KWin 5 with clientList().
    std::fprintf(script,
                 "const needle = decodeURIComponent('%s');\n"
                 "const windows = workspace.windowList ? workspace.windowList() : "
                 "workspace.clientList();\n"
                 "let found = 0;\n"
                 "for (const w of windows) {\n"
                 "    if (w.caption.indexOf(needle) < 0) continue;\n"
                 "    ++found;\n"
                 "    if (%s) w.closeWindow();\n"
                 "}\n"
                 "callDBus('%s', '/', 'org.appquit.Bench', 'Result', found);\n",
                 needle, close ? "true" : "false", self);
    std::fclose(script);
    char name[32];
    std::snprintf(name, sizeof name, "kwin_script-%d", static_cast<int>(getpid()));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* loaded = nullptr;
    int32_t id = -1;
    if (sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                           "loadScript", &error, &loaded, "ss", path, name) >= 0)
        sd_bus_message_read(loaded, "i", &id);
    sd_bus_message_unref(loaded);
    sd_bus_error_free(&error);
    // KWin 6 names the script's object /Scripting/ScriptN, KWin 5 /N.
    char object[48];
    std::snprintf(object, sizeof object, "/Scripting/Script%d", id);
    bool ran = id >= 0 && CallKWin(bus, object, "org.kde.kwin.Script", "run");
    if (id >= 0 && !ran) {
        std::snprintf(object, sizeof object, "/%d", id);
        ran = CallKWin(bus, object, "org.kde.kwin.Script", "run");
    }
    // Its answer, within 5 s.
    for (int waits = 0; ran && found < 0 && waits < 50;) {
        int processed = sd_bus_process(bus, nullptr);
        if (processed < 0)
            break;
        if (processed == 0 && sd_bus_wait(bus, 100000) >= 0)
            ++waits;
    }
    if (id >= 0) {
        sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                           "unloadScript", &error, nullptr, "s", name);
        sd_bus_error_free(&error);
    }
    unlink(path);
    sd_bus_flush_close_unref(bus);
    return found > 0 ? 0 : found == 0 ? 2 : 3;
}
