// sample_wayland: titled xdg-shell toplevels on a Wayland compositor that log each close request
// they receive and quit, ignore it or quit late as told. The Wayland counterpart of
// sample_window, used by the integration tests, the demo and the bench.
//
//   sample_wayland --title TEXT [--on-quit exit|close|ignore|MILLISECONDS] [--log FILE] [--count N]
//                  [--dialogs] [--app-id ID] [--run COMMAND ARGS...]
//
// --count N opens N toplevels, titled "TEXT 1" to "TEXT N", in that order; with --dialogs, each
// after the first is a dialog of the first (its parent); --app-id gives them an app id (none
// without). Each shows a small
// shm buffer, since a toplevel without one is never mapped, and so never listed. --run plays a
// terminal: it starts the command as its child once its toplevels are up.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wayland-client.h>

#include "sample_flags.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kSide = 16;

SampleFlags flags;
bool quitting;

wl_compositor* compositor;
wl_shm* shm;
xdg_wm_base* wmBase;
wl_buffer* buffer;

struct Window {
    std::string title;
    wl_surface* surface;
    xdg_surface* shellSurface;
    xdg_toplevel* toplevel;
    bool shown;
};
std::vector<Window> windows;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (!std::strcmp(interface, wl_compositor_interface.name))
        compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!std::strcmp(interface, xdg_wm_base_interface.name))
        wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmBaseListener = {OnPing};

// The first configure of a surface is acknowledged with its buffer, which maps it.
void OnSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    Window& window = windows[reinterpret_cast<uintptr_t>(data)];
    xdg_surface_ack_configure(surface, serial);
    if (!window.shown) {
        wl_surface_attach(window.surface, buffer, 0, 0);
        window.shown = true;
    }
    wl_surface_commit(window.surface);
}
const xdg_surface_listener surfaceListener = {OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}

int openWindows;

void OnClose(void* data, xdg_toplevel*) {
    Window& window = windows[reinterpret_cast<uintptr_t>(data)];
    LogRequest(flags, "quit", window.title);
    // --on-quit close: that window goes, and the client with its last one.
    if (flags.closeEach && window.toplevel && --openWindows > 0) {
        xdg_toplevel_destroy(window.toplevel);
        xdg_surface_destroy(window.shellSurface);
        wl_surface_destroy(window.surface);
        window.toplevel = nullptr;
    } else if (QuitAfterDelay(flags)) {
        quitting = true;
    }
}
void OnBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevelListener = {OnToplevelConfigure, OnClose, OnBounds,
                                                OnCapabilities};

wl_buffer* MakeBuffer() {
    int stride = kSide * 4, size = stride * kSide;
    int fd = memfd_create("sample_wayland", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return nullptr;
    std::memset(pixels, 0xFF, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* made =
        wl_shm_pool_create_buffer(pool, 0, kSide, kSide, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return made;
}

int Usage() {
    std::fprintf(stderr, "usage: sample_wayland --title TEXT [--on-quit exit|close|ignore|MS] "
                         "[--log FILE] [--count N] [--dialogs] [--app-id ID] "
                         "[--run COMMAND ARGS...]\n");
    return 2;
}

} // namespace

extern char** environ;

int main(int argc, char** argv) {
    char** command = nullptr;
    bool dialogs = false;
    const char* appId = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && !std::strcmp(argv[i], "--app-id")) {
            appId = argv[++i];
            continue;
        }
        if (i + 1 < argc && !std::strcmp(argv[i], "--run")) {
            command = argv + i + 1;
            break;
        }
        if (!std::strcmp(argv[i], "--dialogs")) {
            dialogs = true;
            continue;
        }
        int used = TakeSharedFlag(flags, argc, argv, i);
        if (used < 0)
            return 1;
        if (used == 0)
            return Usage();
        i += used - 1;
    }

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "sample_wayland: cannot connect to the compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wmBase) {
        std::fprintf(stderr, "sample_wayland: the compositor lacks xdg-shell or wl_shm\n");
        return 1;
    }
    xdg_wm_base_add_listener(wmBase, &wmBaseListener, nullptr);
    buffer = MakeBuffer();
    if (!buffer) {
        std::fprintf(stderr, "sample_wayland: cannot make a buffer\n");
        return 1;
    }

    windows.resize(static_cast<size_t>(flags.count > 0 ? flags.count : 0));
    openWindows = static_cast<int>(windows.size());
    for (int i = 0; i < flags.count; ++i) {
        Window& window = windows[static_cast<size_t>(i)];
        window.title = NthTitle(flags, i + 1);
        void* index = reinterpret_cast<void*>(uintptr_t(i));
        window.surface = wl_compositor_create_surface(compositor);
        window.shellSurface = xdg_wm_base_get_xdg_surface(wmBase, window.surface);
        xdg_surface_add_listener(window.shellSurface, &surfaceListener, index);
        window.toplevel = xdg_surface_get_toplevel(window.shellSurface);
        xdg_toplevel_add_listener(window.toplevel, &toplevelListener, index);
        xdg_toplevel_set_title(window.toplevel, window.title.c_str());
        if (appId)
            xdg_toplevel_set_app_id(window.toplevel, appId);
        if (dialogs && i > 0)
            xdg_toplevel_set_parent(window.toplevel, windows.front().toplevel);
        wl_surface_commit(window.surface);
    }
    pid_t child;
    if (command && posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) {
        std::fprintf(stderr, "sample_wayland: cannot run %s\n", command[0]);
        return 1;
    }
    while (!quitting && wl_display_dispatch(display) >= 0) {
    }
    for (Window& window : windows) {
        if (!window.toplevel) // closed on its own request
            continue;
        xdg_toplevel_destroy(window.toplevel);
        xdg_surface_destroy(window.shellSurface);
        wl_surface_destroy(window.surface);
    }
    wl_buffer_destroy(buffer);
    xdg_wm_base_destroy(wmBase);
    wl_shm_destroy(shm);
    wl_compositor_destroy(compositor);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (flags.log)
        std::fclose(flags.log);
    return 0;
}
