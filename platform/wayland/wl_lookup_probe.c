/* Links against every libwayland-client call that appquit looks up at run time, so that
 * dpkg-shlibdeps can tell the Debian package which libwayland-client they need. Never run: the
 * table of their addresses, kept since it can be seen from outside, makes the linker ask for
 * each one. */
#include <wayland-client-core.h>

#include "platform/wayland/wl_call_names.h"

#define WL_ADDRESS(name) (void (*)(void)) wl_##name,
void (*const calls[])(void) = {WL_CALLS(WL_ADDRESS)};

int main(void) {
    return 0;
}
