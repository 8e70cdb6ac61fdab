// The tie behind tie.h.
#include "platform/xwayland/tie.h"

#include "platform/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The X windows of a title: how many, and the one `rank` places in among those a taskbar shows
// (0 when fewer are shown).
ULONG WindowsTitled(const SWBLOCK* windows, ULONG windowCount, const char* title, ULONG rank,
                    HWND* shown) {
    ULONG count = 0, listed = 0;
    *shown = 0;
    for (ULONG j = 0; j < windowCount; ++j) {
        const SWCNTRL& window = windows->aswentry[j].swctl;
        if (!SameTitle(title, window.szSwtitle))
            continue;
        ++count;
        if (window.uchVisibility == SWL_VISIBLE && listed++ == rank)
            *shown = window.hwnd;
    }
    return count;
}

// The X window of that id, or null.
const SWCNTRL* WindowWithId(const SWBLOCK* windows, ULONG windowCount, HWND id) {
    for (ULONG j = 0; j < windowCount; ++j)
        if (windows->aswentry[j].swctl.hwnd == id)
            return &windows->aswentry[j].swctl;
    return nullptr;
}

} // namespace

bool SameTitle(const char* toplevel, const char* window) {
    size_t length = std::strlen(window);
    if (std::strncmp(toplevel, window, length))
        return false;
    const char* rest = toplevel + length;
    if (*rest == '\0')
        return true;
    if (std::strncmp(rest, " <", 2) || rest[2] < '0' || rest[2] > '9')
        return false;
    rest += 2;
    while (*rest >= '0' && *rest <= '9')
        ++rest;
    return rest[0] == '>' && (rest[1] == '\0' || !std::strcmp(rest + 1, "\xE2\x80\x8E"));
}

ULONG TieToplevels(const SWBLOCK* toplevels, ULONG count, const SWBLOCK* windows, ULONG windowCount,
                   SWBLOCK* kept, XwaylandTie* ties, ULONG* tieCount) {
    ULONG stored = 0;
    *tieCount = 0;
    for (ULONG i = 0; i < count; ++i) {
        const SWENTRY& entry = toplevels->aswentry[i];
        const char* title = entry.swctl.szSwtitle;
        ULONG client = entry.swctl.bProgType;
        bool hidden = entry.swctl.uchVisibility == SWL_INVISIBLE;
        HWND shown = 0;
        bool sure = false;
        ULONG titled = 0;
        if (client == kClientNative) {
            if (!hidden)
                kept->aswentry[stored++] = entry;
            continue;
        }
        if (client == kClientX && entry.swctl.hwndIcon) {
            // The desktop names the X window: no title is needed, nor taken.
            const SWCNTRL* window = WindowWithId(windows, windowCount, entry.swctl.hwndIcon);
            sure = window != nullptr;
            shown = window && window->uchVisibility == SWL_VISIBLE ? window->hwnd : 0;
            titled = 1;
        } else {
            titled = WindowsTitled(windows, windowCount, title, 0, &shown);
            ULONG rank = 0, sharing = 0;
            // Only a title of X windows needs the toplevels that share it: a desktop of many
            // native windows and few X ones is not compared pair by pair. A toplevel known to be
            // native takes no X window's place.
            for (ULONG k = 0; titled != 0 && k < count; ++k) {
                const SWCNTRL& other = toplevels->aswentry[k].swctl;
                if (other.bProgType != kClientNative && !std::strcmp(other.szSwtitle, title)) {
                    rank += k < i;
                    ++sharing;
                }
            }
            if (rank != 0)
                WindowsTitled(windows, windowCount, title, rank, &shown);
            sure = titled != 0 && titled == sharing;
        }
        if (sure && !shown)
            continue;
        if (hidden && !(sure && shown))
            continue; // one of the compositor's own
        if (titled != 0 || client == kClientX) {
            XwaylandTie& tie = ties[(*tieCount)++];
            tie.toplevel = entry.swctl.hwnd;
            tie.window = sure ? shown : 0;
        }
        kept->aswentry[stored++] = entry;
    }
    return stored;
}

void MarkNativeByProcess(SWBLOCK* toplevels, ULONG count, const SWBLOCK* windows, ULONG windowCount,
                         const uint32_t* clients, ULONG clientCount) {
    if (clientCount == 0)
        return;
    for (ULONG j = 0; j < windowCount; ++j)
        if (windows->aswentry[j].swctl.idProcess == 0)
            return;
    for (ULONG i = 0; i < count; ++i) {
        SWCNTRL& toplevel = toplevels->aswentry[i].swctl;
        if (toplevel.bProgType != kClientUnknown || toplevel.idProcess == 0)
            continue;
        bool ofX = false;
        for (ULONG c = 0; c < clientCount && !ofX; ++c)
            ofX = clients[c] == toplevel.idProcess;
        for (ULONG j = 0; j < windowCount && !ofX; ++j)
            ofX = windows->aswentry[j].swctl.idSession == toplevel.idProcess;
        if (!ofX)
            toplevel.bProgType = kClientNative;
    }
}

bool SocketPathOf(const char* display, char* path, size_t size) {
    if (!display)
        return false;
    if (!std::strncmp(display, "unix:", 5))
        display += 4;
    if (display[0] != ':' || display[1] < '0' || display[1] > '9')
        return false;
    char* end;
    unsigned long number = std::strtoul(display + 1, &end, 10);
    if (*end != '\0' && *end != '.')
        return false;
    std::snprintf(path, size, "/tmp/.X11-unix/X%lu", number);
    return true;
}

bool XSocketOf(const char* line, size_t length, XSocket* socket) {
    // Num: RefCount Protocol Flags Type St Inode Path
    const char* fields[8];
    size_t count = 0;
    for (size_t i = 0; i < length && count < 8; ++i)
        if (line[i] != ' ' && (i == 0 || line[i - 1] == ' '))
            fields[count++] = line + i;
    if (count != 8)
        return false;
    const char* path = fields[7];
    const char* end = line + length;
    if (*path == '@')
        ++path;
    static const char kPrefix[] = "/tmp/.X11-unix/X";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    if (static_cast<size_t>(end - path) <= kPrefixLength ||
        std::memcmp(path, kPrefix, kPrefixLength))
        return false;
    unsigned long display = 0;
    for (const char* digit = path + kPrefixLength; digit < end; ++digit) {
        if (*digit < '0' || *digit > '9' || display > 99999999)
            return false;
        display = display * 10 + static_cast<unsigned long>(*digit - '0');
    }
    socket->display = display;
    socket->inode = std::strtoul(fields[6], nullptr, 10);
    socket->connected = !std::strncmp(fields[5], "03 ", 3);
    return true;
}

bool XwaylandServes(const char* arguments, size_t length, const unsigned long* displays,
                    size_t displayCount, unsigned long* display, char* auth, size_t authSize) {
    bool serves = false;
    auth[0] = '\0';
    const char* end = arguments + length;
    for (const char* at = arguments; at < end; at += std::strlen(at) + 1) {
        const char* next = at + std::strlen(at) + 1;
        if (!std::strcmp(at, "-auth") && next < end) {
            std::snprintf(auth, authSize, "%s", next);
        } else if (!serves && at[0] == ':' && at[1] >= '0' && at[1] <= '9') {
            char* stop;
            unsigned long number = std::strtoul(at + 1, &stop, 10);
            serves = *stop == '\0' && displayCount == 0;
            for (size_t i = 0; *stop == '\0' && i < displayCount && !serves; ++i)
                serves = displays[i] == number;
            if (serves)
                *display = number;
        }
    }
    return serves;
}
