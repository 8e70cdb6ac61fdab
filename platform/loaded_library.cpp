/*
 * Wraps dlopen so that a handle already held is reused, while a failed findAll closes it and
 * resets it to null.
 */
#include "platform/loaded_library.h"

#include <dlfcn.h>

bool LoadCalls(const char* soname, void** library, bool (*findAll)(void* library)) {
    if (!*library)
        *library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    bool loaded = *library && findAll(*library);
    if (!loaded && *library) {
        dlclose(*library);
        *library = nullptr;
    }
    return loaded;
}

void* FindCall(void* library, const char* name) {
    return dlsym(library, name);
}
