// The windows a Wayland compositor has announced, kept in its order with their titles as of
// their latest `done`, and the ids that stand for them as window handles. The events of a window
// list protocol feed it; it knows nothing of the connection, so that it can be fuzzed alone.
#pragma once

#include "platform/desktop.h"

// Records a new toplevel; its id for this run (never reused), or 0 when the list is full.
HWND ToplevelAnnounced(void* handle);
// The title that the toplevel's next `done` makes its own; any bytes, any length.
void ToplevelTitle(HWND id, const char* title);
void ToplevelDone(HWND id);
// The toplevel's process, as the compositor names it (0: unknown).
void ToplevelProcess(HWND id, uint32_t pid);
// What the compositor names of the toplevel's client, and an X client's X window (0: not named).
void ToplevelClient(HWND id, Identity identity, HWND xWindow);
// Which of the run's hosts the toplevel may be.
void ToplevelRunHost(HWND id, RunHostMark host);
// Whether the toplevel has had a `done` yet.
bool ToplevelSettled(HWND id);
// What the list tells of the toplevel as a taskbar reads it (judge.h); each event tells some of
// it, and what no event told is false.
void ToplevelSkipsTaskbar(HWND id, bool skips);
void ToplevelUncloseable(HWND id, bool uncloseable);
void ToplevelHasParent(HWND id, bool hasParent);
// Forgets the toplevel; its id then names nothing.
void ToplevelClosed(HWND id);
// How many toplevels have closed since the list began: a wait looks again once one did.
ULONG ToplevelsClosed();
// The compositor's handle of a toplevel that has not closed; null for any other id.
void* ToplevelHandle(HWND id);
// Stores the toplevels that have had a `done` and that the judge takes for tasks, in announcement
// order, at most capacity of them; one that is a task only if its X window shows it is stored
// not shown. The number stored.
ULONG StoreToplevels(DesktopWindow* windows, ULONG capacity);
// Forgets every toplevel, handing each handle that has not closed to release (when given).
void ForgetToplevels(void (*release)(void* handle) = nullptr);
