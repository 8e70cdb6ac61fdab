// The run sequence: read the command line, connect, act on the first snapshot, wait if asked,
// disconnect. Only a wrong argument count ends a run early.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/appquit.h"

namespace {

constexpr int32_t kDefaultTimeoutSeconds = 60;

int32_t Saturate(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

// Every line of the run goes out through here. A line that cannot be written (a full disk, a
// reader that went away) is said once on standard error; the run goes on, and its status still
// tells what became of the windows.
void PrintLine(const char* format, ...) {
    static bool told;
    // Longer than any line: a title is 63 bytes, a program's path at most 4096.
    static char line[8192];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length >= static_cast<int>(sizeof line))
        length = sizeof line - 1;
    bool failed = length < 0 || !WriteOutputLine(line, static_cast<size_t>(length));
    if (failed && !told)
        std::fprintf(stderr, "appquit: standard output: %s\n", std::strerror(errno));
    told = told || failed;
}

// Decimal like atol, but without its undefined overflow: values beyond 32 bits saturate.
int32_t ParseTimeout(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= INT32_MAX) // stop growing once saturation is certain
            value = value * 10 + (*p - '0');
    return Saturate(negative ? -value : value);
}

// Two polls a second. The millisecond value saturates at the 32-bit limits before the division.
int32_t PollsForTimeout(int32_t seconds) {
    return Saturate(int64_t{seconds} * 1000) / static_cast<int32_t>(kPollIntervalMs);
}

bool ParseArguments(int argc, char** argv, RunOptions* options) {
    if (argc < 2 || argc > 4) {
        PrintLine("Syntax: %s <Search string> [ [SQ|S|Q] [<timeout sec. (def. 60)>]]\n",
                  argc > 0 && argv[0] ? argv[0] : "appquit");
        return false;
    }
    // Folding changes the argument in place: an option-like one is kept as typed for the pointer
    // to the manual (cut, an option being short).
    static char asTyped[128];
    std::snprintf(asTyped, sizeof asTyped, "%s", argv[1]);
    options->optionLike = argv[1][0] == '-' ? asTyped : nullptr;
    options->searchString = FoldToLower(argv[1]);
    int32_t timeout = argc == 4 ? ParseTimeout(argv[3]) : kDefaultTimeoutSeconds;
    options->pollCount = PollsForTimeout(timeout);
    options->sendSave = false;
    options->sendQuit = false;
    if (argc >= 3) {
        const char* mode = FoldToUpper(argv[2]);
        options->sendSave = std::strchr(mode, 'S') != nullptr;
        options->sendQuit = std::strchr(mode, 'Q') != nullptr;
    }
    if (!options->sendQuit)
        options->pollCount = 0;
    return true;
}

uint16_t RunAppquit(int argc, char** argv) {
    RunOptions options;
    if (!ParseArguments(argc, argv, &options))
        return kStatusUsage;

    uint16_t exitStatus = kStatusNoMatch;
    // A failed connection is not fatal: the snapshot then finds nothing and the status says so.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    // A negative timeout polls once.
    DesktopLookFor(hab, options.searchString,
                   options.pollCount < 0 ? kPollIntervalMs
                                         : static_cast<ULONG>(options.pollCount) * kPollIntervalMs);

    static ULONG matching[SWBLOCK_MAX_ENTRIES];
    ULONG count = SnapshotSwitchList(hab), matches = 0;
    for (ULONG i = 0; i < count; ++i)
        if (TitleMatches(i, options.searchString))
            matching[matches++] = i;
    if (matches > 0)
        exitStatus = kStatusMatched;
    for (ULONG k = 0; k < matches; ++k)
        PostCommands(matching[k], options);
    for (ULONG k = 0; k < matches; ++k)
        ReportCommands(hab, matching[k], options);
    // `appquit --help` is a search like any other; one who meant an option is told where to look.
    if (matches == 0 && options.optionLike)
        std::fprintf(stderr,
                     "appquit %s: no window title holds '%s'; appquit takes no options, see "
                     "appquit(1)\n",
                     APPQUIT_VERSION, options.optionLike);
    if (options.pollCount != 0)
        WaitForTermination(hab, &options, &exitStatus);
    // Windows that could not be seen may still be there: "all went" and "none matched" would be
    // false answers to a script that logs out after them.
    if (DesktopPartlySeen(hab, options.searchString) && options.sendQuit)
        exitStatus = kStatusTimeout;

    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    return exitStatus;
}
