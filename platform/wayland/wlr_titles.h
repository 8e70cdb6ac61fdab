// Whether any title of the wlroots toplevel list holds a text: far cheaper than sway's layout
// tree, which a run that finds no matching title need not read.
#pragma once

#include <cstdint>

#include "platform/judge.h"

// Whether a toplevel of the compositor's (process compositor) has a title that holds folded, cut
// and matched as a task list's title is; kNotKnown when the list is not offered, holds more
// windows than the task list, or the connection broke. Connects on the first call and keeps the
// connection: each later call costs one round trip.
Knowledge WlrTitlesHold(const char* folded, uint32_t compositor);
void WlrTitlesRelease();
