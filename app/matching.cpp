// Which windows a run addresses: the snapshot of the task list, the title test and the
// byte-wise case folding, which consults no locale so that a run means the same everywhere.
#include <cstring>

#include "app/appquit.h"
#include "platform/title_field.h"

namespace {

union SnapshotBuffer {
    SWBLOCK block;
    unsigned char bytes[32000];
};

SnapshotBuffer SwitchSnapshot;
// A title made safe to print. It is never longer than the title: a control byte becomes one
// '?', and so does a two-byte C1 control.
char printableTitle[sizeof(SWCNTRL::szSwtitle)];

} // namespace

char* FoldToLower(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p + 0x20);
    return text;
}

char* FoldToUpper(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 0x20);
    return text;
}

ULONG SnapshotSwitchList(HAB hab) {
    ULONG count = WinQuerySwitchList(hab, &SwitchSnapshot.block, sizeof SwitchSnapshot);
    // The count is the desktop's word; never read past what the buffer holds.
    return count < SWBLOCK_MAX_ENTRIES ? count : SWBLOCK_MAX_ENTRIES;
}

WindowEntry SnapshotEntry(ULONG i) {
    SWCNTRL& control = SwitchSnapshot.block.aswentry[i].swctl;
    // Keep the title terminated whatever the desktop wrote into the field.
    control.szSwtitle[sizeof control.szSwtitle - 1] = '\0';
    return WindowEntry{control.hwnd, control.szSwtitle};
}

bool TitleMatches(ULONG i, const char* searchString) {
    return TitleHolds(SnapshotEntry(i).title, searchString);
}

const char* PrintableTitle(const char* title) {
    return PrintableText(title, printableTitle, sizeof printableTitle);
}
