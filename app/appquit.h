// The tool's own records and operations, shared by the four steps of a run: arguments and the
// run sequence (run.cpp), matching (matching.cpp), delivery (delivery.cpp) and the wait (wait.cpp).
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct RunOptions {
    const char* searchString; // folded to lowercase in place
    const char* optionLike;   // the search string as typed when it starts with '-', else null
    bool sendSave;
    bool sendQuit;
    int32_t pollCount; // 0 without a quit request
};

struct WindowEntry {
    HWND hwnd;
    const char* title; // as the desktop reported it, case unchanged
};

constexpr uint16_t kStatusMatched = 0;
constexpr uint16_t kStatusUsage = 1;
constexpr uint16_t kStatusNoMatch = 2;
constexpr uint16_t kStatusTimeout = 3;
constexpr ULONG kPollIntervalMs = 500;

// run.cpp
void PrintLine(const char* format, ...);
bool ParseArguments(int argc, char** argv, RunOptions* options);
int32_t ParseTimeout(const char* text);
int32_t PollsForTimeout(int32_t seconds);
uint16_t RunAppquit(int argc, char** argv);

// matching.cpp
char* FoldToLower(char* text);
char* FoldToUpper(char* text);
ULONG SnapshotSwitchList(HAB hab);
WindowEntry SnapshotEntry(ULONG i);
bool TitleMatches(ULONG i, const char* searchString);
const char* PrintableTitle(const char* title);

// delivery.cpp: the requests of the pass to entry i, then, once all are posted, their lines.
void PostCommands(ULONG i, const RunOptions& options);
void ReportCommands(HAB hab, ULONG i, const RunOptions& options);

// wait.cpp
void WaitForTermination(HAB hab, RunOptions* options, uint16_t* exitStatus);
