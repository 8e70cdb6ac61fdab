// Asks the matching windows to save and/or quit, save first, and reports how the desktop took
// each request. Every request of a pass goes out before any outcome is read, so that the desktop
// answers them together; the outcomes come back in the order of the requests, and the lines are
// printed in that order. Whether the application acts on a request shows only in later snapshots.
#include "app/appquit.h"

namespace {

// The low 16 bits of the outcome of the oldest request not yet reported.
ULONG PostOutcome(HAB hab) {
    return WinGetLastError(hab) & 0xFFFF;
}

} // namespace

void PostCommands(ULONG i, const RunOptions& options) {
    HWND hwnd = SnapshotEntry(i).hwnd;
    if (options.sendSave)
        WinPostMsg(hwnd, WM_SAVEAPPLICATION, 0, 0);
    if (options.sendQuit)
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
}

void ReportCommands(HAB hab, ULONG i, const RunOptions& options) {
    WindowEntry entry = SnapshotEntry(i);
    if (options.sendSave) {
        PrintLine("Sending save command to '%s'\n", PrintableTitle(entry.title));
        ULONG error = PostOutcome(hab);
        if (error != 0 && error != ERR_QUIET)
            PrintLine("Error on save: %lx\n", static_cast<unsigned long>(error));
    }
    if (options.sendQuit) {
        PrintLine("Sending quit command to '%s'\n", PrintableTitle(entry.title));
        ULONG error = PostOutcome(hab);
        if (error == ERR_INVALID_HWND)
            PrintLine(" Invalid window handle\n");
        else if (error == ERR_WINDOW_NOT_LOCKED)
            PrintLine(" Window not locked\n");
        else if (error != 0 && error != ERR_QUIET)
            PrintLine("Error on quit: %lx\n", static_cast<unsigned long>(error));
    }
}
