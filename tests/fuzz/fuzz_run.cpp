// libFuzzer target: whole runs on the scripted desktop with fuzzed command lines, task lists
// (raw entries, unterminated titles and false counts included) and post outcomes; and the
// title conversion with fuzzed property bytes. Checks that printed titles hold no control
// characters and that stored titles stay within their field.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/appquit.h"
#include "platform/x11/title_text.h"
#include "tests/argv.h"
#include "tests/scripted_desktop.h"

namespace {

void CheckPrintable(const char* title) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(PrintableTitle(title));
    for (; *p; ++p)
        if (*p < 0x20 || *p == 0x7F || (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The lines themselves are checked through PrintableTitle; keep the terminal quiet.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ScriptReset();
    if (input.ConsumeBool())
        ScriptConnectFails();

    int argc = input.ConsumeIntegralInRange(0, 5);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(input.ConsumeRandomLengthString(80));

    int snapshots = input.ConsumeIntegralInRange(1, 4);
    for (int s = 0; s < snapshots; ++s) {
        ScriptSnapshot({});
        int entries = input.ConsumeIntegralInRange(0, 6);
        for (int e = 0; e < entries; ++e) {
            SWENTRY entry;
            std::memset(&entry, 0, sizeof entry);
            entry.swctl.hwnd = input.ConsumeIntegralInRange<HWND>(0, 4);
            std::vector<uint8_t> title = input.ConsumeBytes<uint8_t>(sizeof entry.swctl.szSwtitle);
            if (!title.empty())
                std::memcpy(entry.swctl.szSwtitle, title.data(), title.size());
            ScriptRawEntry(entry);
        }
        if (input.ConsumeBool())
            ScriptClaimedCount(input.ConsumeIntegral<ULONG>());
    }
    ScriptSnapshot({}); // every window goes in the end, so that the wait ends
    for (HWND hwnd = 0; hwnd <= 4; ++hwnd) {
        ScriptPostError(hwnd, WM_SAVEAPPLICATION, input.ConsumeIntegral<ERRORID>());
        ScriptPostError(hwnd, WM_QUIT, input.ConsumeIntegral<ERRORID>());
    }

    Argv argv(args);
    uint16_t status = RunAppquit(argv.argc(), argv.argv());
    if (status > 3)
        std::abort();

    ULONG count = SnapshotSwitchList(WinInitialize(0));
    for (ULONG i = 0; i < count; ++i)
        CheckPrintable(SnapshotEntry(i).title);

    std::vector<uint8_t> property = input.ConsumeRemainingBytes<uint8_t>();
    for (TitleEncoding encoding : {kTitleUtf8, kTitleLatin1, kTitleCompoundText}) {
        char field[64];
        size_t stored = StoreTitle(property.data(), property.size(), encoding, field, sizeof field);
        if (stored > 63 || std::strlen(field) != stored)
            std::abort();
        CheckPrintable(field);
    }
    return 0;
}
