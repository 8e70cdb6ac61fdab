// How a run picks its desktop, once, when it connects. APPQUIT_DESKTOP=x11, =wayland (either
// Wayland list), =kde (Plasma's list) or =gnome (our GNOME Shell extension) forces one; otherwise
// a Wayland compositor that offers a window list, then GNOME Shell when the compositor offers
// none, then the X server, then none.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/judge.h"
#include "platform/processes.h"
#include "platform/xwayland/xwayland.h"

namespace {

// A line on standard error has said why the choice of desktop found none, or found only part.
bool choiceTold;
// A desktop reached did not answer in time: its windows are not known.
bool silentSeen;

// A connection that did not answer within the bound is given up, as one that cannot be reached.
// One that did not answer is named on standard error: the run may go on without it, or end with
// no match, and its windows are not known to be gone.
const Desktop* Connect(const Desktop& candidate, const char* name) {
    StartAnswerBound();
    bool connected = candidate.connect();
    if (StopAnswerBound()) {
        silentSeen = true;
        if (connected)
            candidate.disconnect();
        choiceTold = choiceTold || name;
        if (name)
            std::fprintf(stderr,
                         "appquit: %s did not answer within %u s, so nothing is known of its "
                         "windows, see appquit(1)\n",
                         name, kAnswerBoundMs / 1000);
        return nullptr;
    }
    return connected ? &candidate : nullptr;
}

// Whether XDG_CURRENT_DESKTOP, a colon-separated list, names the desktop.
bool SessionIs(const char* name) {
    const char* at = std::getenv("XDG_CURRENT_DESKTOP");
    size_t length = std::strlen(name);
    while (at && *at) {
        if (!strncasecmp(at, name, length) && (at[length] == ':' || at[length] == '\0'))
            return true;
        at = std::strchr(at, ':');
        if (at)
            ++at;
    }
    return false;
}

// KWin gives its window list only to a program that a desktop entry names; the run goes on
// without it, and standard output stays as it would be.
void TellAboutTheGrant() {
    choiceTold = true;
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    std::fprintf(stderr,
                 "appquit: KWin lists windows only to programs a desktop entry names, and none "
                 "names %s: run the installed appquit (make install or the package adds the "
                 "entry), see appquit(1)\n",
                 self);
}

// sway's own socket names what its wlroots list does not: each view's process and client. A
// compositor that did not answer the first connect is not waited for again.
const Desktop* ConnectWayland(const Desktop& candidate) {
    const Desktop* chosen =
        &candidate == &waylandDesktop ? Connect(swayDesktop, "the compositor") : nullptr;
    if (!chosen && !choiceTold)
        chosen = Connect(candidate, "the compositor");
    if (!chosen && WaylandAnsweredWithoutList() && SessionIs("KDE"))
        TellAboutTheGrant();
    return chosen;
}

// GNOME Shell lists windows only through our extension, which its user enables once. In a GNOME
// session the line about the extension says when it did not answer.
const Desktop* ConnectGnome() {
    const Desktop* chosen = Connect(gnomeDesktop, SessionIs("GNOME") ? nullptr : "GNOME Shell");
    if (!chosen && SessionIs("GNOME")) {
        choiceTold = true;
        StartAnswerBound();
        TellAboutTheExtension();
        StopAnswerBound();
    }
    return chosen;
}

const Desktop* ChooseDesktop() {
    const char* forced = std::getenv("APPQUIT_DESKTOP");
    if (forced && !std::strcmp(forced, "x11"))
        return Connect(x11Desktop, "the X server");
    if (forced && !std::strcmp(forced, "wayland"))
        return ConnectWayland(waylandDesktop);
    if (forced && !std::strcmp(forced, "kde"))
        return ConnectWayland(plasmaDesktop);
    if (forced && !std::strcmp(forced, "gnome"))
        return ConnectGnome();
    // Without WAYLAND_DISPLAY there is no session compositor to look for; libwayland would try a
    // default socket name.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    // A console, cron or ssh: nothing is known of any window, which is no "no match".
    if (!(wayland && *wayland) && !(display && *display)) {
        choiceTold = true;
        std::fprintf(stderr, "appquit: neither WAYLAND_DISPLAY nor DISPLAY names a desktop, so "
                             "no window could be seen, see appquit(1)\n");
        return nullptr;
    }
    const Desktop* chosen = wayland && *wayland ? ConnectWayland(waylandDesktop) : nullptr;
    // Only a compositor without a window list may be GNOME's: other runs never load the D-Bus
    // library.
    if (!chosen && WaylandAnsweredWithoutList())
        chosen = ConnectGnome();
    return chosen ? chosen : Connect(x11Desktop, "the X server");
}

// A run that reached no desktop says which it was told of: "no match" then means that nothing was
// seen, and a DISPLAY or WAYLAND_DISPLAY that names nothing (a dead session, a typo) shows.
void TellNoneReached() {
    std::fprintf(stderr, "appquit: ");
    if (WaylandAnsweredWithoutList())
        std::fprintf(stderr, "the compositor offers this program no window list, and ");
    std::fprintf(stderr, "no desktop could be reached (");
    static const char* const kNamed[] = {"APPQUIT_DESKTOP", "WAYLAND_DISPLAY", "DISPLAY"};
    const char* separator = "";
    for (const char* name : kNamed) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::fprintf(stderr, "%s%s=%s", separator, name, value);
            separator = ", ";
        }
    }
    std::fprintf(stderr, "), so no window could be seen, see appquit(1)\n");
}

} // namespace

// A compositor that answered without a list (KWin that did not grant it, GNOME Shell without our
// extension, one that offers none) leaves the run only the X programs of its Xwayland.
// It is said on standard error, every run: in a Plasma or GNOME session with how to get the list.
const Desktop* ConnectDesktop(unsigned* unseen) {
    choiceTold = silentSeen = false;
    const Desktop* chosen = ChooseDesktop();
    DropSpareSessionWayland();
    if (!chosen && !choiceTold)
        TellNoneReached();
    bool partly = chosen == &x11Desktop && WaylandAnsweredWithoutList();
    if (partly && !SessionIs("KDE") && !SessionIs("GNOME"))
        std::fprintf(stderr, "appquit: the compositor offers this program no window list, so only "
                             "the X programs of the session are seen, see appquit(1)\n");
    // sudo keeps DISPLAY and drops WAYLAND_DISPLAY; a unit may lack XDG_RUNTIME_DIR.
    if (chosen == &x11Desktop && !partly && ServedByXwayland(std::getenv("DISPLAY"))) {
        partly = true;
        std::fprintf(stderr, "appquit: the X server is a Wayland compositor's Xwayland, and the "
                             "compositor was not reached (WAYLAND_DISPLAY), so only the X "
                             "programs of the session are seen, see appquit(1)\n");
    }
    *unseen = (partly ? unsigned{kUnseenNoList} : 0u) | (silentSeen ? unsigned{kUnseenSilent} : 0u);
    return WithXwayland(chosen);
}
