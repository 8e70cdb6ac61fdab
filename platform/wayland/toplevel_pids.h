// The processes of a compositor's toplevels where it names them beside the wlroots list, which
// closes them and names none: phoc hands out a pidfd for each toplevel of its ext list.
#pragma once

#include <wayland-client.h>

#include "platform/judge.h"

// Notes a global of the compositor's, for BindToplevelPids.
void ToplevelPidsOffered(uint32_t name, const char* interface, uint32_t version);
// Binds the ext list and phoc's pidfd manager when both were offered since the last bind; false
// when not.
bool BindToplevelPids(wl_registry* registry);
// Whether processes asked for in the last round trip are still to come: one more brings them.
bool ToplevelPidsPending();
// The toplevels of the ext list with their processes; none once it holds more than are followed.
ULONG NamedToplevels(const NamedToplevel** named);
// The connection closes next.
void ReleaseToplevelPids();
