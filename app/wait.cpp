// After the quit requests: polls the task list until no title matches or the budget of polls
// runs out, and names what is still there on the last poll. It tracks titles, not the windows
// that were asked, and never asks again.
#include "app/appquit.h"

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
        if (matches > 0) {
            DosSleep(kPollIntervalMs);
            --options->pollCount;
        }
    } while (matches > 0 && options->pollCount > 0);
}
