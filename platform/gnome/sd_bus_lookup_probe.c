/* Links against every sd-bus call the GNOME desktop looks up at run time, so that
 * dpkg-shlibdeps can tell the Debian package which libsystemd they need. Never run: the table
 * of their addresses, kept since it can be seen from outside, makes the linker ask for each one. */
#include <systemd/sd-bus.h>

#include "platform/gnome/sd_bus_call_names.h"

#define SD_BUS_ADDRESS(name) (void (*)(void)) sd_bus_##name,
void (*const calls[])(void) = {SD_BUS_CALLS(SD_BUS_ADDRESS)};

int main(void) {
    return 0;
}
