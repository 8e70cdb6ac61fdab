// The rules behind judge.h.
#include "platform/judge.h"

#include <strings.h>

#include <cstring>

#include "platform/win32/window_facts.h"

bool XWindowIsTask(const XWindowFacts& window) {
    // The first type the window lists that is known decides; a window of no known type is a
    // normal one.
    bool shown = true;
    for (int i = 0; i < window.typeCount; ++i)
        if (window.types[i] != kTypeUnknown) {
            shown = window.types[i] == kTypeNormal;
            break;
        }
    return shown && !window.skipsTaskbar && !window.dialogOfAClient;
}

ToplevelShown ToplevelIsTask(const ToplevelTaskFacts& toplevel) {
    if (toplevel.skipsTaskbar || toplevel.hasParent)
        return kToplevelNoTask;
    // KWin's desktop and panels say they cannot be closed; so does an X window that lists no
    // WM_DELETE_WINDOW, which the taskbar shows and the run must name.
    return toplevel.uncloseable ? kToplevelTaskIfXShowsIt : kToplevelTask;
}

RunHostMark XWindowRunHost(const XWindowFacts& window, const RunHosts& hosts) {
    bool local = window.pid != 0 && !window.ofAnotherMachine;
    RunHostMark mark = ProcessRunHost(local ? window.pid : 0, hosts);
    mark.holdsRun = window.holdsRun && (mark.process != 0 || !local);
    return mark;
}

RunHostMark ProcessRunHost(uint32_t pid, const RunHosts& hosts) {
    return RunHostMark{pid != 0 && IsRunHost(hosts, pid) ? pid : 0, false, false};
}

bool OfRunHostKind(const char* appId, const RunHostKinds& kinds) {
    if (!appId || !*appId)
        return false;
    const char* last = std::strrchr(appId, '.');
    size_t length = std::strlen(appId);
    for (size_t i = 0; i < kinds.count; ++i) {
        size_t name = std::strlen(kinds.names[i]);
        if (!strcasecmp(appId, kinds.names[i]) || (last && !strcasecmp(last + 1, kinds.names[i])))
            return true;
        // A foot server's windows are "footclient".
        if (name > 0 && length == name + 6 && !strncasecmp(appId, kinds.names[i], name) &&
            !strcasecmp(appId + name, "client"))
            return true;
    }
    return false;
}

namespace {

// How many windows of the process there are, and whether one of them holds the run.
ULONG WindowsOf(uint32_t process, const DesktopWindow* windows, ULONG count, bool* oneHoldsRun) {
    ULONG found = 0;
    *oneHoldsRun = false;
    for (ULONG i = 0; i < count; ++i)
        if (windows[i].host.process == process) {
            ++found;
            *oneHoldsRun = *oneHoldsRun || windows[i].host.holdsRun;
        }
    return found;
}

} // namespace

ULONG LeaveOutRunHosts(DesktopWindow* windows, ULONG count, DesktopWindow* unsure,
                       ULONG* unsureCount) {
    *unsureCount = 0;
    // Decided over the whole list before any window goes.
    static bool leftOut[kMaxListedWindows], isUnsure[kMaxListedWindows];
    for (ULONG i = 0; i < count && i < kMaxListedWindows; ++i) {
        const RunHostMark& host = windows[i].host;
        bool oneHoldsRun = false;
        ULONG siblings = host.process ? WindowsOf(host.process, windows, count, &oneHoldsRun) : 0;
        // No window of its process holds the run (then neither does this one): all of them go.
        bool wholeProcess = host.process && !oneHoldsRun;
        bool ofKindOnly = host.ofHostKind && !host.process && !host.holdsRun;
        leftOut[i] = host.holdsRun || wholeProcess || ofKindOnly;
        isUnsure[i] = (wholeProcess && siblings > 1) || ofKindOnly;
    }
    ULONG kept = 0;
    for (ULONG i = 0; i < count && i < kMaxListedWindows; ++i) {
        if (isUnsure[i])
            unsure[(*unsureCount)++] = windows[i];
        if (!leftOut[i])
            windows[kept++] = windows[i];
    }
    return kept;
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

uint32_t ProcessOfAppId(const char* appId, ULONG count, const NamedToplevel* named,
                        ULONG namedCount) {
    const char* id = appId ? appId : "";
    uint32_t pid = 0;
    ULONG same = 0;
    for (ULONG i = 0; i < namedCount; ++i) {
        if (std::strcmp(named[i].appId ? named[i].appId : "", id))
            continue;
        if (named[i].pid == 0 || (same > 0 && named[i].pid != pid))
            return 0;
        pid = named[i].pid;
        ++same;
    }
    return same == count ? pid : 0;
}

bool QuitMayClaim(unsigned unseen) {
    return unseen == 0;
}

bool Win32WindowIsTask(const Win32WindowFacts& window, const RunHosts& hosts) {
    if (!window.visible || window.shell || window.console || IsRunHost(hosts, window.process))
        return false;
    if (window.ofAConsole && window.consoleStarter && IsRunHost(hosts, window.consoleStarter))
        return false;
    if (window.cloaked && !(window.cloaked == kCloakedByShell && window.elsewhere))
        return false;
    return window.appWindow || (!window.owned && !window.toolWindow);
}

bool Win32WindowTakesQuit(const Win32WindowFacts& window) {
    return !window.ofAConsole;
}
