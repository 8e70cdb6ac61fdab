/* Links against every libxcb call the X11 desktop looks up at run time, so that dpkg-shlibdeps
 * can tell the Debian package which libxcb they need. Never run: the table of their addresses,
 * kept since it can be seen from outside, makes the linker ask for each one. */
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "platform/x11/xcb_call_names.h"

#define XCB_ADDRESS(name) (void (*)(void)) xcb_##name,
void (*const calls[])(void) = {XCB_CALLS(XCB_ADDRESS)};

int main(void) {
    return 0;
}
