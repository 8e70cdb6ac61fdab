// The rules behind judge.h.
#include "platform/judge.h"

#include <cstring>

#include "platform/win32/window_facts.h"

bool XWindowIsTask(const XWindowFacts& window, const RunHosts& hosts) {
    // The first type the window lists that is known decides; a window of no known type is a
    // normal one.
    bool shown = true;
    for (int i = 0; i < window.typeCount; ++i)
        if (window.types[i] != kTypeUnknown) {
            shown = window.types[i] == kTypeNormal;
            break;
        }
    bool hostsRun = window.holdsRun ||
                    (window.pid != 0 && IsRunHost(hosts, window.pid) && !window.ofAnotherMachine);
    return shown && !window.skipsTaskbar && !window.dialogOfAClient && !hostsRun;
}

RequestWay WayOfRequest(const ToplevelFacts& toplevel, DesktopRequest request, XView view,
                        Knowledge everyXTakesQuit) {
    if (toplevel.xWindow)
        return kThroughX;
    // No Wayland list carries a save request.
    if (request == kRequestSave)
        return kRefused;
    // An X client's window not found among the X windows read (its title changed, the server's
    // list lags) may lack WM_DELETE_WINDOW.
    if (toplevel.identity == kIdentityX)
        return kRefused;
    if (toplevel.identity == kIdentityNative || view == kNoXClient)
        return kThroughCompositor;
    if (view == kXUnread)
        return kRefused;
    if (everyXTakesQuit == kNotKnown)
        return kNeedsProtocols;
    return everyXTakesQuit == kKnownYes ? kThroughCompositor : kRefused;
}

bool ServesCompositorsX(const XListenerFacts& facts) {
    if (facts.listener == 0 || facts.compositor == 0)
        return false;
    if (facts.listener == facts.compositor)
        return true;
    if (!std::strcmp(facts.command, "kwin_wayland_wr"))
        return facts.compositorParent == facts.listener;
    return !std::strcmp(facts.command, "Xwayland") && facts.listenerParent == facts.compositor;
}

bool QuitMayClaim(unsigned unseen) {
    return unseen == 0;
}

bool Win32WindowIsTask(const Win32WindowFacts& window, const RunHosts& hosts) {
    if (!window.visible || window.shell || window.console || IsRunHost(hosts, window.process))
        return false;
    if (window.cloaked && !(window.cloaked == kCloakedByShell && window.elsewhere))
        return false;
    return window.appWindow || (!window.owned && !window.toolWindow);
}
