// The toplevel list as static records in announcement order. Ids grow with every announcement
// and closed records are only compacted away, so the records stay sorted by id and a lookup is
// a binary search. Nothing here allocates.
#include "platform/wayland/toplevel_list.h"

#include <algorithm>
#include <cstring>

#include "platform/judge.h"
#include "platform/title_field.h"

namespace {

// Far more than a task list shows; a toplevel beyond them is not listed.
constexpr ULONG kMaxToplevels = 4096;

struct Toplevel {
    void* handle; // null once closed
    HWND id;
    bool done; // has had a `done`, so title is settled
    ToplevelTaskFacts taskbar;
    uint32_t pid;
    Identity identity;
    HWND xWindow;
    RunHostMark host;
    char title[sizeof(SWCNTRL::szSwtitle)];
    char pendingTitle[sizeof(SWCNTRL::szSwtitle)];
};

Toplevel toplevels[kMaxToplevels];
ULONG toplevelCount;
ULONG closedCount;
ULONG closedEver;
HWND lastId;

// Drops the closed records, keeping the order.
void Compact() {
    if (closedCount == 0)
        return;
    ULONG kept = 0;
    for (ULONG i = 0; i < toplevelCount; ++i)
        if (toplevels[i].handle) {
            if (kept != i)
                toplevels[kept] = toplevels[i];
            ++kept;
        }
    toplevelCount = kept;
    closedCount = 0;
}

// The live record with that id, or null. Ids are distinct and grow, so a record sits at most
// its id's distance from the first one's, and there exactly until a record before it is
// compacted away: where the events of a first snapshot find it at once.
Toplevel* Find(HWND id) {
    if (toplevelCount == 0 || id < toplevels[0].id)
        return nullptr;
    ULONG high = std::min<ULONG>(toplevelCount, id - toplevels[0].id + 1);
    ULONG low = toplevels[high - 1].id == id ? high - 1 : 0;
    while (low < high) {
        ULONG middle = low + (high - low) / 2;
        if (toplevels[middle].id < id)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < toplevelCount && toplevels[low].id == id && toplevels[low].handle)
        return &toplevels[low];
    return nullptr;
}

} // namespace

HWND ToplevelAnnounced(void* handle) {
    if (!handle)
        return 0;
    if (toplevelCount == kMaxToplevels)
        Compact();
    if (toplevelCount == kMaxToplevels || lastId == UINT32_MAX)
        return 0;
    Toplevel& toplevel = toplevels[toplevelCount++];
    toplevel.handle = handle;
    toplevel.id = ++lastId;
    toplevel.done = false;
    toplevel.taskbar = ToplevelTaskFacts{};
    toplevel.pid = 0;
    toplevel.identity = kIdentityUnknown;
    toplevel.xWindow = 0;
    toplevel.host = RunHostMark{};
    toplevel.title[0] = '\0';
    toplevel.pendingTitle[0] = '\0';
    return toplevel.id;
}

void ToplevelTitle(HWND id, const char* title) {
    if (Toplevel* toplevel = Find(id))
        StoreUtf8Title(title, std::strlen(title), toplevel->pendingTitle,
                       sizeof toplevel->pendingTitle);
}

void ToplevelDone(HWND id) {
    if (Toplevel* toplevel = Find(id)) {
        std::memcpy(toplevel->title, toplevel->pendingTitle, sizeof toplevel->title);
        toplevel->done = true;
    }
}

void ToplevelProcess(HWND id, uint32_t pid) {
    if (Toplevel* toplevel = Find(id))
        toplevel->pid = pid;
}

void ToplevelClient(HWND id, Identity identity, HWND xWindow) {
    if (Toplevel* toplevel = Find(id)) {
        toplevel->identity = identity;
        toplevel->xWindow = xWindow;
    }
}

void ToplevelRunHost(HWND id, RunHostMark host) {
    if (Toplevel* toplevel = Find(id))
        toplevel->host = host;
}

bool ToplevelSettled(HWND id) {
    Toplevel* toplevel = Find(id);
    return toplevel && toplevel->done;
}

void ToplevelSkipsTaskbar(HWND id, bool skips) {
    if (Toplevel* toplevel = Find(id))
        toplevel->taskbar.skipsTaskbar = skips;
}

void ToplevelUncloseable(HWND id, bool uncloseable) {
    if (Toplevel* toplevel = Find(id))
        toplevel->taskbar.uncloseable = uncloseable;
}

void ToplevelHasParent(HWND id, bool hasParent) {
    if (Toplevel* toplevel = Find(id))
        toplevel->taskbar.hasParent = hasParent;
}

void ToplevelClosed(HWND id) {
    if (Toplevel* toplevel = Find(id)) {
        toplevel->handle = nullptr;
        ++closedCount;
        ++closedEver;
    }
}

ULONG ToplevelsClosed() {
    return closedEver;
}

void* ToplevelHandle(HWND id) {
    Toplevel* toplevel = Find(id);
    return toplevel ? toplevel->handle : nullptr;
}

ULONG StoreToplevels(DesktopWindow* windows, ULONG capacity) {
    Compact();
    ULONG stored = 0;
    for (ULONG i = 0; i < toplevelCount && stored < capacity; ++i) {
        const Toplevel& toplevel = toplevels[i];
        ToplevelShown task = ToplevelIsTask(toplevel.taskbar);
        if (!toplevel.done || task == kToplevelNoTask)
            continue;
        DesktopWindow& window = windows[stored++];
        window = DesktopWindow{};
        window.id = toplevel.id;
        window.shown = task == kToplevelTask;
        window.pid = toplevel.pid;
        window.identity = toplevel.identity;
        window.xWindow = toplevel.xWindow;
        window.host = toplevel.host;
        std::memcpy(window.title, toplevel.title, sizeof window.title);
    }
    return stored;
}

void ForgetToplevels(void (*release)(void* handle)) {
    for (ULONG i = 0; release && i < toplevelCount; ++i)
        if (toplevels[i].handle)
            release(toplevels[i].handle);
    toplevelCount = 0;
    closedCount = 0;
}
