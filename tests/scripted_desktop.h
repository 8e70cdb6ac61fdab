// A desktop scripted by the unit tests, linked in place of the X11 layer: the task list of each
// snapshot, the outcome of each post, and a record of every call in order. Sleeping advances a
// virtual clock, so no real time passes.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct ScriptedWindow {
    HWND hwnd;
    std::string title; // stored as is, up to the 64-byte field
};

// Forgets the script and the record; the desktop then connects and lists nothing.
void ScriptReset();
void ScriptConnectFails();
// The next wait between two polls hears after ms that a window went; kNoChange: it hears
// nothing, and sleeps, as every wait does once the script runs out.
constexpr ULONG kNoChange = 0xFFFFFFFF;
void ScriptChangeAfter(ULONG ms);
// The desktop shows only part of its windows.
void ScriptPartlySeen();
// The task list of the next snapshot; the last one scripted repeats.
void ScriptSnapshot(const std::vector<ScriptedWindow>& windows);
// Writes raw bytes into every field of an entry of the last scripted snapshot.
void ScriptRawEntry(const SWENTRY& entry);
// Claims a count larger than the entries written, as a faulty desktop might.
void ScriptClaimedCount(ULONG count);
// The error that posts of msg to hwnd report; 0 unless scripted.
void ScriptPostError(HWND hwnd, MSG msg, ERRORID error);

// Every call in order: "connect", "queue", "snapshot", "post save 7", "post quit 7",
// "sleep 500", "destroy queue", "terminate".
const std::vector<std::string>& ScriptRecord();
int ScriptCount(const std::string& call);
unsigned long ScriptClockMs();
