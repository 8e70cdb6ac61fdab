// What /proc tells of a process, on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

// The text of a small file (of /proc) in one read, cut to size - 1 bytes and ended with a NUL;
// its length, 0 when it cannot be read.
size_t ReadShortFile(const char* path, char* text, size_t size);
// The parent of a process; 0 when unknown.
uint32_t ParentOf(uint32_t pid);
// The command name of a process, as /proc/PID/comm gives it (cut to 15 bytes), or "".
void CommandOf(uint32_t pid, char* name, size_t size);

// A connection to the Unix socket at path; -1 when it cannot be made. Without waiting, a listener
// whose queue is full (one that accepts nobody) is none.
int ConnectUnixSocket(const char* path, bool waiting);
// A connection to the session's Wayland socket as libwayland finds it (WAYLAND_DISPLAY, wayland-0
// when unset: a path, or a name in XDG_RUNTIME_DIR), its path in path; -1 when there is none to
// reach. Waiting, a compositor that accepts nobody for now is waited for within the bound.
int ConnectSessionWayland(char* path, size_t size, bool waiting);
// A connection to the session's Wayland socket made and not used, for the next connect that would
// make the same one: it takes it (TakeSpareSessionWayland, -1 when there is none), or the end of
// the choice of desktop lets it go (DropSpareSessionWayland).
void SpareSessionWayland(int fd);
int TakeSpareSessionWayland();
void DropSpareSessionWayland();
// The compositor at the other end of the session's Wayland socket; 0 when none can be reached.
uint32_t SessionCompositor();
