// What /proc tells of a process, on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

// The parent of a process; 0 when unknown.
uint32_t ParentOf(uint32_t pid);
// The command name of a process, as /proc/PID/comm gives it (cut to 15 bytes), or "".
void CommandOf(uint32_t pid, char* name, size_t size);
