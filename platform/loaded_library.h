// Libraries looked up when a run first needs them, and the ELF note of the dlopen metadata that
// systemd specifies, through which packaging tools (Debian's dh_dlopenlibdeps) learn of them.
#pragma once

#include <cstddef>
#include <cstdint>

template <size_t kSize> struct DlopenNote {
    uint32_t nameSize, descriptionSize, type;
    char name[4];
    char description[kSize]; // the struct pads it to 4 bytes
};

// Names the libraries that json describes ("feature", "description", "priority", "soname").
#define APPQUIT_DLOPEN_NOTE(variable, json)                                                        \
    __attribute__((used, section(".note.dlopen"), aligned(4))) const DlopenNote<sizeof json>       \
        variable = {4, sizeof json, 0x407c0c0a, "FDO", json}

// Opens the library into *library, once, and has findAll look up every call in it; false, and
// the library let go, when it or a call is missing. A library found stays loaded until the
// process ends.
bool LoadCalls(const char* soname, void** library, bool (*findAll)(void* library));
// One call of a library, by name.
void* FindCall(void* library, const char* name);
template <typename Call> bool FindCall(void* library, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(FindCall(library, name));
    return *call != nullptr;
}
