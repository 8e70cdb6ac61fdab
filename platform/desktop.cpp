// The desktop operations the tool calls, on whichever desktop the run chose when it connected:
// every call after that goes to the same one. Each call is bounded in time; a desktop that does
// not answer within the bound is not asked again, and the windows it last listed count as still
// there: a server that stops answering is not one whose windows went. A look of the wait gives
// the desktop as long as the wait: a compositor closing hundreds of windows may say nothing for
// seconds (sway 1.12, some 10 s for 300), and one that says nothing that long leaves nothing to
// wait for.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/judge.h"
#include "platform/title_field.h"

namespace {

constexpr HAB kAnchor = 1;
constexpr HMQ kQueue = 1;

const Desktop* desktop;
// What the run could not see of the desktop (Unseen bits); said on standard error once each.
unsigned unseen;
bool silent;
DesktopWindows current, lastListed;
// The windows of the run's hosts left out though none of them is known to host the run, as each
// list of the run gave them last; full leaves any title possible.
DesktopWindows unsureHosts;
bool unsureHostsFull;
// A list was taken, or its loss said, since the run connected.
bool listed;
// That it stopped answering was said.
bool saidStopped;
const char* lookedFor;
ULONG waitMs;
// A pass went out: the looks from now on are the wait's.
bool asked;
// The posts of a pass, in order: those up to sent have gone to the desktop, and their codes are
// known; those up to read have been read.
PostRequest posts[kMaxPassRequests];
ULONG codes[kMaxPassRequests];
bool toSend[kMaxPassRequests];
ULONG postCount, sentCount, readCount;

bool Connected(HAB hab) {
    return hab == kAnchor && desktop;
}

// A desktop that is there but does not answer for now; it may again.
bool StoppedAnswering() {
    return desktop->stoppedAnswering && desktop->stoppedAnswering();
}

// Keeps the windows of the run's hosts that were left out unsure, each once.
void KeepUnsureHosts(const DesktopWindow* windows, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        ULONG k = 0;
        while (k < unsureHosts.count && unsureHosts.windows[k].id != windows[i].id)
            ++k;
        if (k == kMaxListedWindows) {
            unsureHostsFull = true;
            continue;
        }
        unsureHosts.windows[k] = windows[i];
        unsureHosts.count += k == unsureHosts.count;
    }
}

// A desktop that stopped answering after its first list, said once: its windows are not known to
// have gone, and the timeout lines name them as it listed them last. The status needs no mark of
// its own: those windows are the timeout's. One that says it stopped for now is asked again, and
// is said only when it still had not answered at the end.
void SayStoppedAnswering(bool stopped) {
    if (!stopped || !listed || saidStopped || (unseen & kUnseenSilent))
        return;
    std::fprintf(stderr, "appquit: the desktop stopped answering, so the windows it listed last "
                         "count as still there, see appquit(1)\n");
    saidStopped = true;
}

// The desktop's list, or while it does not answer, the list it gave last. One that did not answer
// before its first list leaves nothing known of its windows, which the run would read as no
// match: that is said on standard error.
ULONG BoundedSnapshot(ULONG capacity) {
    if (!silent) {
        StartAnswerBound(asked && waitMs > kAnswerBoundMs ? waitMs : kAnswerBoundMs);
        ULONG room = capacity + 1 + kRunHostRoom;
        ULONG got = desktop->snapshot(current.windows, room);
        silent = StopAnswerBound();
        static DesktopWindow unsure[kMaxListedWindows];
        ULONG unsureCount;
        current.count = LeaveOutRunHosts(current.windows, got, unsure, &unsureCount);
        KeepUnsureHosts(unsure, unsureCount);
        // A full list may have had more beyond it, whichever of its windows were left out.
        if (current.count > capacity || (got == room && !silent)) {
            if (!(unseen & kUnseenBeyondTheList))
                std::fprintf(stderr,
                             "appquit: the desktop lists more windows than the %u appquit "
                             "reads, so those after them are not seen, see appquit(1)\n",
                             capacity);
            unseen |= kUnseenBeyondTheList;
            current.count = capacity;
        }
        if (!silent && !StoppedAnswering()) {
            lastListed.count = current.count;
            std::memcpy(lastListed.windows, current.windows, current.count * sizeof(DesktopWindow));
            listed = true;
            return current.count;
        }
        if (!listed) {
            std::fprintf(stderr, "appquit: the desktop did not answer before its window list was "
                                 "read, so nothing is known of its windows, see appquit(1)\n");
            unseen |= kUnseenSilent;
        }
        SayStoppedAnswering(silent);
        listed = true;
    }
    current.count = lastListed.count < capacity ? lastListed.count : capacity;
    std::memcpy(current.windows, lastListed.windows, current.count * sizeof(DesktopWindow));
    return current.count;
}

// Sends the posts not sent yet, as one batch; a request that the desktop did not answer in time
// reads as "stopped answering".
void SendPosts() {
    static PostRequest batch[kMaxPassRequests];
    static ULONG batchCodes[kMaxPassRequests];
    ULONG count = 0;
    for (ULONG i = sentCount; i < postCount; ++i)
        if (toSend[i])
            batch[count++] = posts[i];
    for (ULONG i = 0; i < count; ++i)
        batchCodes[i] = ERR_NO_ANSWER;
    asked = asked || count > 0;
    if (count > 0 && !silent) {
        StartAnswerBound();
        desktop->post(batch, count, batchCodes);
        silent = StopAnswerBound();
        SayStoppedAnswering(silent);
        if (silent || StoppedAnswering())
            for (ULONG i = 0; i < count; ++i)
                batchCodes[i] = ERR_NO_ANSWER;
    }
    for (ULONG i = sentCount, k = 0; i < postCount; ++i)
        if (toSend[i])
            codes[i] = batchCodes[k++];
    sentCount = postCount;
}

void ForgetPosts() {
    postCount = sentCount = readCount = 0;
}

} // namespace

void PostEach(ULONG (*post)(HWND hwnd, DesktopRequest request), const PostRequest* requests,
              ULONG count, ULONG* codes) {
    for (ULONG i = 0; i < count && !AnswerBoundRanOut(); ++i) {
        codes[i] = post(requests[i].hwnd, requests[i].request);
        AnswerHeard();
    }
}

HAB WinInitialize(ULONG) {
    if (!desktop) {
        unseen = 0;
        unsureHosts.count = 0;
        unsureHostsFull = false;
        desktop = ConnectDesktop(&unseen);
    }
    ForgetPosts();
    silent = false;
    asked = false;
    listed = false;
    saidStopped = false;
    lastListed.count = 0;
    return desktop ? kAnchor : 0;
}

void DesktopLookFor(HAB, const char* searchString, ULONG wait) {
    lookedFor = searchString;
    waitMs = wait;
}

bool DesktopRunWaits() {
    return waitMs != 0;
}

bool DesktopAsked() {
    return asked;
}

const char* DesktopLookedFor() {
    return lookedFor;
}

void StartWatch(WatchedWindows* watch) {
    watch->watching = lookedFor != nullptr;
    watch->count = 0;
}

void WatchIfMatching(WatchedWindows* watch, uint32_t id, const char* title) {
    bool repeated = watch->count > 0 && watch->ids[watch->count - 1] == id;
    if (watch->watching && !repeated && watch->count < kMaxWatchedWindows &&
        TitleHolds(title, lookedFor))
        watch->ids[watch->count++] = id;
}

bool Watched(const WatchedWindows& watch, uint32_t id) {
    const uint32_t* end = watch.ids + watch.count;
    const uint32_t* at = std::lower_bound(watch.ids, end, id);
    return at != end && *at == id;
}

bool WatchedWent(WatchedWindows* watch, uint32_t id) {
    if (!watch->watching)
        return true;
    uint32_t* end = watch->ids + watch->count;
    uint32_t* at = std::lower_bound(watch->ids, end, id);
    if (at == end || *at != id)
        return false;
    std::memmove(at, at + 1, static_cast<size_t>(end - at - 1) * sizeof(uint32_t));
    return --watch->count == 0;
}

HMQ WinCreateMsgQueue(HAB hab, long) {
    return Connected(hab) ? kQueue : 0;
}

ULONG WinQuerySwitchList(HAB hab, SWBLOCK* pswblk, ULONG cbBuf) {
    if (!pswblk || cbBuf < sizeof(ULONG))
        return 0;
    pswblk->cswentry = 0;
    if (!Connected(hab))
        return 0;
    SendPosts();
    ULONG capacity = (cbBuf - sizeof(ULONG)) / sizeof(SWENTRY);
    if (capacity > SWBLOCK_MAX_ENTRIES)
        capacity = SWBLOCK_MAX_ENTRIES;
    ULONG count = BoundedSnapshot(capacity);
    // app/ takes the task list as the original desktop gave it: a handle and a title an entry.
    for (ULONG i = 0; i < count; ++i) {
        SWCNTRL& entry = pswblk->aswentry[i].swctl;
        std::memset(&pswblk->aswentry[i], 0, sizeof(SWENTRY));
        entry.hwnd = current.windows[i].id;
        entry.uchVisibility = SWL_VISIBLE;
        std::memcpy(entry.szSwtitle, current.windows[i].title, sizeof entry.szSwtitle);
    }
    return pswblk->cswentry = count;
}

// Only queued: the posts of a pass go out together when the first outcome is read (or the next
// snapshot is taken, or the run ends).
BOOL WinPostMsg(HWND hwnd, MSG msg, MPARAM, MPARAM) {
    if (readCount == postCount)
        ForgetPosts();
    if (postCount == kMaxPassRequests) { // more than a pass holds: the older ones go first
        // All sent: only the codes not yet read are kept.
        SendPosts();
        ULONG unread = postCount - readCount;
        std::memmove(codes, codes + readCount, unread * sizeof codes[0]);
        postCount = sentCount = unread;
        readCount = 0;
        if (postCount == kMaxPassRequests)
            return 0;
    }
    ULONG i = postCount++;
    posts[i] = {hwnd, msg == WM_QUIT ? kRequestQuit : kRequestSave};
    toSend[i] = desktop && (msg == WM_QUIT || msg == WM_SAVEAPPLICATION);
    codes[i] =
        msg != WM_QUIT && msg != WM_SAVEAPPLICATION ? ERR_UNKNOWN_MESSAGE : ERR_NOT_CONNECTED;
    return toSend[i];
}

ERRORID WinGetLastError(HAB hab) {
    if (!Connected(hab))
        return SEVERITY_ERROR | ERR_NOT_CONNECTED;
    SendPosts();
    if (readCount == postCount)
        return 0;
    ULONG code = codes[readCount++];
    return code ? SEVERITY_ERROR | code : 0;
}

// Also without a desktop: one that was reached but did not answer leaves its windows unknown.
BOOL DesktopPartlySeen(HAB, const char* searchString) {
    ULONG matching = 0, ofKind = 0;
    uint32_t process = 0;
    for (ULONG i = 0; i < unsureHosts.count; ++i) {
        const RunHostMark& host = unsureHosts.windows[i].host;
        if (!TitleHolds(unsureHosts.windows[i].title, searchString))
            continue;
        ++matching;
        ofKind += host.process == 0;
        if (host.process)
            process = host.process;
    }
    if ((matching > 0 || unsureHostsFull) && !(unseen & kUnseenRunHosts)) {
        char subject[48];
        if (matching == 1)
            std::snprintf(subject, sizeof subject, "a window that matches was");
        else
            std::snprintf(subject, sizeof subject, "%u windows that match were", matching);
        if (ofKind > 0)
            std::fprintf(stderr,
                         "appquit: %s left out: the desktop does not say which program runs "
                         "appquit, %s, see appquit(1)\n",
                         subject,
                         matching == 1 ? "and it is of that program's kind"
                                       : "or which of its windows does");
        else
            std::fprintf(stderr,
                         "appquit: %s left out: process %u runs appquit and has several windows, "
                         "and which of them runs it is not known, see appquit(1)\n",
                         subject, process);
        unseen |= kUnseenRunHosts;
    }
    return !QuitMayClaim(unseen);
}

ULONG DesktopAwaitChange(HAB hab, ULONG msec) {
    // Given up: the passes left would only sleep.
    if (Connected(hab) && silent)
        return 0;
    if (!Connected(hab) || !desktop->awaitChange) {
        DosSleep(msec);
        return 0;
    }
    SendPosts();
    return desktop->awaitChange(msec);
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    return hmq == kQueue;
}

BOOL WinTerminate(HAB hab) {
    if (!Connected(hab))
        return 0;
    SendPosts();
    ForgetPosts();
    SayStoppedAnswering(StoppedAnswering());
    // A silent desktop's connection is shut down already: this only frees what it holds.
    StartAnswerBound();
    desktop->disconnect();
    StopAnswerBound();
    WatchConnection(-1);
    desktop = nullptr;
    lookedFor = nullptr;
    return 1;
}
