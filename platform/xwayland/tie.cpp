// The tie behind tie.h.
#include "platform/xwayland/tie.h"

#include "platform/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The X windows of a title: how many, and the one `rank` places in among those a taskbar shows
// (0 when fewer are shown).
ULONG WindowsTitled(const DesktopWindow* windows, ULONG windowCount, const char* title, ULONG rank,
                    HWND* shown) {
    // count takes in every window of the title, listed only the shown ones. With a window not
    // shown, then shown windows 5 and 6, rank 1 gives window 6 and the result is 3.
    ULONG count = 0, listed = 0;
    *shown = 0;
    for (ULONG j = 0; j < windowCount; ++j) {
        const DesktopWindow& window = windows[j];
        if (!SameTitle(title, window.title))
            continue;
        ++count;
        // The test of shown comes first, so a window not shown does not use up a rank.
        if (window.shown && listed++ == rank)
            *shown = window.id;
    }
    return count;
}

// The X window of that id, or null.
const DesktopWindow* WindowWithId(const DesktopWindow* windows, ULONG windowCount, HWND id) {
    for (ULONG j = 0; j < windowCount; ++j)
        if (windows[j].id == id)
            return &windows[j];
    return nullptr;
}

} // namespace

bool SameTitle(const char* toplevel, const char* window) {
    size_t length = std::strlen(window);
    // The window's title must begin the toplevel's; what is left after it may only be a
    // compositor's number.
    if (std::strncmp(toplevel, window, length))
        return false;
    const char* rest = toplevel + length;
    if (*rest == '\0')
        return true;
    // At least one digit must follow " <", so "Notes <b>" is not taken for a numbered "Notes".
    if (std::strncmp(rest, " <", 2) || rest[2] < '0' || rest[2] > '9')
        return false;
    rest += 2;
    while (*rest >= '0' && *rest <= '9')
        ++rest;
    return rest[0] == '>' && (rest[1] == '\0' || !std::strcmp(rest + 1, "\xE2\x80\x8E"));
}

ULONG TieToplevels(const DesktopWindow* toplevels, ULONG count, const DesktopWindow* windows,
                   ULONG windowCount, DesktopWindow* kept, XwaylandTie* ties, ULONG* tieCount) {
    // kept must not be the toplevels array itself: the count of sharing titles below reads earlier
    // entries again. Both kept and ties need room for count entries.
    ULONG stored = 0;
    *tieCount = 0;
    for (ULONG i = 0; i < count; ++i) {
        const DesktopWindow& entry = toplevels[i];
        const char* title = entry.title;
        bool hidden = !entry.shown;
        HWND shown = 0;
        bool sure = false;
        ULONG titled = 0;
        // Settled before any title is compared, so a native window with the same title as an X
        // window gets no tie.
        if (entry.identity == kIdentityNative) {
            if (!hidden)
                kept[stored++] = entry;
            continue;
        }
        if (entry.identity == kIdentityX && entry.xWindow) {
            // The desktop names the X window: no title is needed, nor taken.
            const DesktopWindow* window = WindowWithId(windows, windowCount, entry.xWindow);
            // A named window that the snapshot lacks leaves the tie unsure, and titled = 1 still
            // has it recorded.
            sure = window != nullptr;
            shown = window && window->shown ? window->id : 0;
            titled = 1;
        } else {
            titled = WindowsTitled(windows, windowCount, title, 0, &shown);
            ULONG rank = 0, sharing = 0;
            // Only a title of X windows needs the toplevels that share it: a desktop of many
            // native windows and few X ones is not compared pair by pair. A toplevel known to be
            // native takes no X window's place.
            for (ULONG k = 0; titled != 0 && k < count; ++k) {
                const DesktopWindow& other = toplevels[k];
                if (other.identity != kIdentityNative && !std::strcmp(other.title, title)) {
                    // The rank is the number of earlier toplevels with this title: of two named
                    // "Mail", the first takes the first shown X window, the second the next.
                    rank += k < i;
                    ++sharing;
                }
            }
            // Rank 0 was already answered by the first call.
            if (rank != 0)
                WindowsTitled(windows, windowCount, title, rank, &shown);
            // Three toplevels against two X windows give no sure tie, as nothing tells which one
            // is extra.
            sure = titled != 0 && titled == sharing;
        }
        // Also reached by rank: with one shown and one unshown X window of a title and two
        // toplevels, the second toplevel finds no shown window and is left out.
        if (sure && !shown)
            continue;
        if (hidden && !(sure && shown))
            continue; // one of the compositor's own
        if (titled != 0 || entry.identity == kIdentityX) {
            XwaylandTie& tie = ties[(*tieCount)++];
            tie.toplevel = entry.id;
            // 0 marks the tie as unsure; Post then has no X window to send the request to.
            tie.window = sure ? shown : 0;
        }
        kept[stored] = entry;
        // The X window tells what the compositor may not: the run's own window, its process.
        if (const DesktopWindow* window =
                sure ? WindowWithId(windows, windowCount, shown) : nullptr) {
            // Only the kept copy changes. A process the desktop gave stays, and holdsRun is only
            // ever set, not cleared.
            RunHostMark& host = kept[stored].host;
            host.holdsRun = host.holdsRun || window->host.holdsRun;
            if (!host.process)
                host.process = window->host.process;
        }
        ++stored;
    }
    return stored;
}

void MarkNativeByProcess(DesktopWindow* toplevels, ULONG count, const DesktopWindow* windows,
                         ULONG windowCount, const uint32_t* clients, ULONG clientCount) {
    // Without the clients' processes nothing could be found to be of X, and every toplevel with a
    // process would be marked native.
    if (clientCount == 0)
        return;
    // One window of unknown process could belong to any of the toplevels, so none is marked.
    for (ULONG j = 0; j < windowCount; ++j)
        if (windows[j].pid == 0)
            return;
    for (ULONG i = 0; i < count; ++i) {
        DesktopWindow& toplevel = toplevels[i];
        if (toplevel.identity != kIdentityUnknown || toplevel.pid == 0)
            continue;
        bool ofX = false;
        for (ULONG c = 0; c < clientCount && !ofX; ++c)
            ofX = clients[c] == toplevel.pid;
        for (ULONG j = 0; j < windowCount && !ofX; ++j)
            ofX = windows[j].namedPid == toplevel.pid;
        // Must run before TieToplevels, which gives a native toplevel no tie and does not count it
        // among those sharing a title.
        if (!ofX)
            toplevel.identity = kIdentityNative;
    }
}

bool SocketPathOf(const char* display, char* path, size_t size) {
    if (!display)
        return false;
    // Skips "unix" but keeps the colon, so "unix:0" goes on as ":0".
    if (!std::strncmp(display, "unix:", 5))
        display += 4;
    // The digit is checked here because strtoul would also accept blanks or a sign. A display with
    // a host name fails on the colon.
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
    // A field starts at a non-blank after a blank. The search ends at the eighth, so a path with
    // blanks stays whole; a socket without a path has seven fields and is refused.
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
    // The path must be longer than the prefix, so at least one digit follows the X.
    if (static_cast<size_t>(end - path) <= kPrefixLength ||
        std::memcmp(path, kPrefix, kPrefixLength))
        return false;
    unsigned long display = 0;
    for (const char* digit = path + kPrefixLength; digit < end; ++digit) {
        // Checked before multiplying: nine digits at most pass, which fits even a 32-bit number.
        if (*digit < '0' || *digit > '9' || display > 99999999)
            return false;
        display = display * 10 + static_cast<unsigned long>(*digit - '0');
    }
    socket->display = display;
    socket->inode = std::strtoul(fields[6], nullptr, 10);
    socket->connected = !std::strncmp(fields[5], "03 ", 3);
    // The flags are hexadecimal: "00010000" is a listener. A socket that is neither listening nor
    // connected still returns true, with both marks false.
    socket->listening = (std::strtoul(fields[3], nullptr, 16) & 0x10000) != 0;
    return true;
}

bool XwaylandServes(const char* arguments, size_t length, const unsigned long* displays,
                    size_t displayCount, unsigned long* display, char* auth, size_t authSize) {
    bool serves = false;
    // auth is cleared at once and may be filled even when the result is false; display is written
    // only on a match.
    auth[0] = '\0';
    const char* end = arguments + length;
    // Each step passes one argument and its NUL, so the block must end in a NUL. The walk goes on
    // after a match, since -auth may come after the display.
    for (const char* at = arguments; at < end; at += std::strlen(at) + 1) {
        const char* next = at + std::strlen(at) + 1;
        if (!std::strcmp(at, "-auth") && next < end) {
            std::snprintf(auth, authSize, "%s", next);
        } else if (!serves && at[0] == ':' && at[1] >= '0' && at[1] <= '9') {
            char* stop;
            unsigned long number = std::strtoul(at + 1, &stop, 10);
            // The whole argument must be a number, and with no displays given the first such
            // argument is taken.
            serves = *stop == '\0' && displayCount == 0;
            for (size_t i = 0; *stop == '\0' && i < displayCount && !serves; ++i)
                serves = displays[i] == number;
            if (serves)
                *display = number;
        }
    }
    return serves;
}
