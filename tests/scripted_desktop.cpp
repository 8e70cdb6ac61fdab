// The scripted desktop behind tests/scripted_desktop.h.
#include "tests/scripted_desktop.h"

#include <cstring>
#include <deque>
#include <map>
#include <utility>

namespace {

// One scripted task list. The claimed flag is separate from claimedCount so that a scripted count
// of 0 still overrides the real one.
struct Snapshot {
    std::vector<SWENTRY> entries;
    ULONG claimedCount = 0;
    bool claimed = false;
};

bool connectFails;
bool partlySeen;
std::vector<Snapshot> snapshots;
size_t snapshotsTaken;
// Looked up by window and message together, so a window can refuse a save yet accept a quit. An
// error stays in force for repeated posts until the reset.
std::map<std::pair<HWND, MSG>, ERRORID> postErrors;
// The outcomes of the posts not yet read, oldest first.
std::deque<ERRORID> outcomes;
std::vector<std::string> record;
// When the desktop says that a window went, in ms after each wait began, oldest first.
std::deque<ULONG> changes;
unsigned long clockMs;
constexpr HAB kAnchor = 0x51;
constexpr HMQ kQueue = 0x52;

} // namespace

// The state above is global to the test program, so each scripted test has to start here or it
// inherits the script, record and clock of the one before.
void ScriptReset() {
    connectFails = false;
    partlySeen = false;
    snapshots.clear();
    snapshotsTaken = 0;
    postErrors.clear();
    outcomes.clear();
    record.clear();
    changes.clear();
    clockMs = 0;
}

void ScriptConnectFails() {
    connectFails = true;
}

void ScriptChangeAfter(ULONG ms) {
    changes.push_back(ms);
}

void ScriptPartlySeen() {
    partlySeen = true;
}

void ScriptSnapshot(const std::vector<ScriptedWindow>& windows) {
    Snapshot snapshot;
    for (const ScriptedWindow& window : windows) {
        SWENTRY entry;
        std::memset(&entry, 0, sizeof entry);
        entry.swctl.hwnd = window.hwnd;
        // Copies at most 63 bytes into the 64-byte field; the memset above has already zeroed the
        // last byte, so a cut title still ends in a terminator.
        std::strncpy(entry.swctl.szSwtitle, window.title.c_str(), sizeof entry.swctl.szSwtitle - 1);
        snapshot.entries.push_back(entry);
    }
    snapshots.push_back(snapshot);
}

void ScriptRawEntry(const SWENTRY& entry) {
    if (snapshots.empty())
        snapshots.emplace_back();
    snapshots.back().entries.push_back(entry);
}

void ScriptClaimedCount(ULONG count) {
    if (snapshots.empty())
        snapshots.emplace_back();
    snapshots.back().claimedCount = count;
    snapshots.back().claimed = true;
}

void ScriptPostError(HWND hwnd, MSG msg, ERRORID error) {
    postErrors[{hwnd, msg}] = error;
}

const std::vector<std::string>& ScriptRecord() {
    return record;
}

int ScriptCount(const std::string& call) {
    int n = 0;
    // Counts a line that equals call or continues it after a space: "post save" counts "post save
    // 7", while "post save 7" does not count "post save 71".
    for (const std::string& line : record)
        n += line == call || line.compare(0, call.size() + 1, call + " ") == 0;
    return n;
}

unsigned long ScriptClockMs() {
    return clockMs;
}

HAB WinInitialize(ULONG) {
    record.push_back("connect");
    return connectFails ? 0 : kAnchor;
}

HMQ WinCreateMsgQueue(HAB hab, long) {
    record.push_back("queue");
    return hab == kAnchor ? kQueue : 0;
}

ULONG WinQuerySwitchList(HAB hab, SWBLOCK* pswblk, ULONG cbBuf) {
    record.push_back("snapshot");
    std::memset(pswblk, 0, cbBuf);
    if (hab != kAnchor || snapshots.empty())
        return 0;
    // With two snapshots scripted, successive queries read index 0, 1, 1, 1. A query without a
    // connection or a script returns earlier and uses up none.
    size_t index = snapshotsTaken < snapshots.size() ? snapshotsTaken : snapshots.size() - 1;
    ++snapshotsTaken;
    const Snapshot& snapshot = snapshots[index];
    size_t capacity = (cbBuf - sizeof(ULONG)) / sizeof(SWENTRY);
    size_t n = snapshot.entries.size() < capacity ? snapshot.entries.size() : capacity;
    if (n > 0)
        std::memcpy(pswblk->aswentry, snapshot.entries.data(), n * sizeof(SWENTRY));
    // A claimed count goes out unclamped, even 100000, though only n entries were copied; the rest
    // of the buffer stays zero from the memset.
    pswblk->cswentry = snapshot.claimed ? snapshot.claimedCount : static_cast<ULONG>(n);
    return pswblk->cswentry;
}

BOOL WinPostMsg(HWND hwnd, MSG msg, MPARAM, MPARAM) {
    std::string name = msg == WM_SAVEAPPLICATION ? "save" : msg == WM_QUIT ? "quit" : "other";
    record.push_back("post " + name + " " + std::to_string(hwnd));
    auto found = postErrors.find({hwnd, msg});
    // Queued for WinGetLastError, which hands outcomes back one per call in post order, so two
    // posts followed by two reads still pair up.
    outcomes.push_back(found == postErrors.end() ? 0 : found->second);
    return outcomes.back() == 0;
}

ERRORID WinGetLastError(HAB) {
    record.push_back("outcome");
    if (outcomes.empty())
        return 0;
    ERRORID error = outcomes.front();
    outcomes.pop_front();
    return error;
}

void DesktopLookFor(HAB, const char*, ULONG) {}

BOOL DesktopPartlySeen(HAB hab, const char*) {
    return hab == kAnchor && partlySeen;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    record.push_back("destroy queue");
    return hmq == kQueue;
}

BOOL WinTerminate(HAB hab) {
    record.push_back("terminate");
    return hab == kAnchor;
}

bool WriteOutputLine(const char* text, size_t length) {
    return std::fwrite(text, 1, length, stdout) == length;
}

ULONG DesktopAwaitChange(HAB, ULONG msec) {
    // A kNoChange entry is used up by one wait, which then sleeps in full; the next wait reads the
    // entry after it.
    bool none = !changes.empty() && changes.front() == kNoChange;
    if (none)
        changes.pop_front();
    if (none || changes.empty())
        return DosSleep(msec);
    // Returns the time left: a change after 200 in a wait of 500 advances the clock by 200 and
    // returns 300. One scripted at 700 is cut to 500, returns 0 and is still used up.
    ULONG after = changes.front() < msec ? changes.front() : msec;
    changes.pop_front();
    record.push_back("await " + std::to_string(after));
    clockMs += after;
    return msec - after;
}

ULONG DosSleep(ULONG msec) {
    record.push_back("sleep " + std::to_string(msec));
    clockMs += msec;
    return 0;
}
