// Whether any title of the wlroots toplevel list holds a text: far cheaper than sway's layout
// tree, which a run that finds no matching title need not read.
#pragma once

#include "platform/judge.h"

// Takes the session's Wayland socket, connected to the compositor, for the calls below.
void WlrTitlesTake(int fd);
// Whether a toplevel has a title that holds folded, cut and matched as a task list's title is;
// kNotKnown when the list is not offered, holds more windows than the task list, or the
// connection broke. The first call binds the list; each later one costs one round trip.
Knowledge WlrTitlesHold(const char* folded);
// The same as the events read so far tell it, with no round trip, for the text last asked of.
Knowledge WlrTitlesHeld();
// Whether the list is read and whole: its events then tell of closes and new titles.
bool WlrTitlesFollowed();
// Reads the list's events for up to msec, while it is followed: the milliseconds left once no
// title holds what the run looks for, or once the list broke; 0 once all passed.
ULONG WlrTitlesAwait(ULONG msec);
// Closes the socket.
void WlrTitlesRelease();
// Lets the list go, and hands back the socket taken if no list was made on it yet; else -1.
int WlrTitlesGiveBack();
