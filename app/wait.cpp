// After the quit requests: polls the task list until no title matches or the budget of polls
// runs out, and names what is still there on the last poll. It tracks titles, not the windows
// that were asked, and never asks again. Between two polls, a desktop that says a window went is
// looked at again at once: the wait ends as the last one goes, and a look costs no poll.
#include "app/appquit.h"

namespace {

bool AnyMatchListed(HAB hab, const char* searchString) {
    ULONG count = SnapshotSwitchList(hab);
    for (ULONG i = 0; i < count; ++i)
        if (TitleMatches(i, searchString))
            return true;
    return false;
}

// Sleeps until the next poll, or until a look finds no match left: then false.
bool AwaitNextPoll(HAB hab, const char* searchString) {
    ULONG left = kPollIntervalMs;
    while ((left = DesktopAwaitChange(hab, left)) > 0)
        if (!AnyMatchListed(hab, searchString))
            return false;
    return true;
}

} // namespace

void WaitForTermination(HAB hab, RunOptions* options, uint16_t* exitStatus) {
    int32_t matches;
    do {
        ULONG count = SnapshotSwitchList(hab);
        matches = 0;
        for (ULONG i = 0; i < count; ++i) {
            if (!TitleMatches(i, options->searchString))
                continue;
            ++matches;
            if (options->pollCount == 1) {
                PrintLine("Timeout on '%s'. Not terminated!\n",
                          PrintableTitle(SnapshotEntry(i).title));
                *exitStatus = kStatusTimeout;
            }
        }
        if (matches > 0 && options->pollCount != 1 && !AwaitNextPoll(hab, options->searchString))
            return;
        if (matches > 0 && options->pollCount == 1)
            DosSleep(kPollIntervalMs);
        if (matches > 0)
            --options->pollCount;
    } while (matches > 0 && options->pollCount > 0);
}
