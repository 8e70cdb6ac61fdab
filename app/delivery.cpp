// Asks one matching window to save and/or quit, save first, and reports how the desktop took
// each request. Whether the application acts on it shows only in later snapshots.
#include "app/appquit.h"

namespace {

// The low 16 bits of the latest post's outcome.
ULONG PostOutcome(HAB hab) {
    return WinGetLastError(hab) & 0xFFFF;
}

} // namespace

void DeliverCommands(HAB hab, ULONG i, const RunOptions& options) {
    WindowEntry entry = SnapshotEntry(i);
    if (options.sendSave) {
        PrintLine("Sending save command to '%s'\n", PrintableTitle(entry.title));
        WinPostMsg(entry.hwnd, WM_SAVEAPPLICATION, 0, 0);
        ULONG error = PostOutcome(hab);
        if (error != 0 && error != ERR_QUIET)
            PrintLine("Error on save: %lx\n", static_cast<unsigned long>(error));
    }
    if (options.sendQuit) {
        PrintLine("Sending quit command to '%s'\n", PrintableTitle(entry.title));
        WinPostMsg(entry.hwnd, WM_QUIT, 0, 0);
        ULONG error = PostOutcome(hab);
        if (error == ERR_INVALID_HWND)
            PrintLine(" Invalid window handle\n");
        else if (error == ERR_WINDOW_NOT_LOCKED)
            PrintLine(" Window not locked\n");
        else if (error != 0 && error != ERR_QUIET)
            PrintLine("Error on quit: %lx\n", static_cast<unsigned long>(error));
    }
}
