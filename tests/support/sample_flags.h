// The flags and habits the Linux sample clients share: title and count, what to do on a quit
// request, and the log of the requests received.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

struct SampleFlags {
    const char* title = "sample window";
    long quitDelayMs = 0;   // -1: ignore the request
    bool closeEach = false; // close only the window asked, and end with the last
    FILE* log = nullptr;
    int count = 1;
};

// Takes the shared flag at argv[i] with its value: returns the arguments used, 0 for a flag that
// is not a shared one, -1 when the log cannot be opened.
inline int TakeSharedFlag(SampleFlags& flags, int argc, char** argv, int i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value)
        return 0;
    if (!std::strcmp(arg, "--title")) {
        flags.title = value;
    } else if (!std::strcmp(arg, "--on-quit")) {
        flags.closeEach = !std::strcmp(value, "close");
        flags.quitDelayMs = !std::strcmp(value, "exit") || flags.closeEach ? 0
                            : !std::strcmp(value, "ignore")                ? -1
                                                            : std::strtol(value, nullptr, 10);
    } else if (!std::strcmp(arg, "--count")) {
        flags.count = std::atoi(value);
    } else if (!std::strcmp(arg, "--log")) {
        flags.log = std::fopen(value, "a");
        if (!flags.log) {
            std::perror(value);
            return -1;
        }
    } else {
        return 0;
    }
    return 2;
}

// "TEXT" alone, or "TEXT 1" to "TEXT N" when there are several.
inline std::string NthTitle(const SampleFlags& flags, int n) {
    return flags.count == 1 ? flags.title : std::string(flags.title) + " " + std::to_string(n);
}

inline void LogRequest(const SampleFlags& flags, const char* what, const std::string& title) {
    if (!flags.log)
        return;
    std::fprintf(flags.log, "%s %s\n", what, title.c_str());
    std::fflush(flags.log);
}

// The pause before quitting; false when the request is to be ignored.
inline bool QuitAfterDelay(const SampleFlags& flags) {
    if (flags.quitDelayMs < 0)
        return false;
    timespec delay = {flags.quitDelayMs / 1000, (flags.quitDelayMs % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
    return true;
}
