// Which windows a run addresses: the snapshot of the task list, the title test and the
// byte-wise case folding, which consults no locale so that a run means the same everywhere.
#include <cstring>

#include "app/appquit.h"

namespace {

union SnapshotBuffer {
    SWBLOCK block;
    unsigned char bytes[32000];
};

SnapshotBuffer SwitchSnapshot;
char workingTitle[sizeof(SWCNTRL::szSwtitle)];
// A title made safe to print. It is never longer than the title: a control byte becomes one
// '?', and so does a two-byte C1 control.
char printableTitle[sizeof(SWCNTRL::szSwtitle)];

// The length of the well-formed UTF-8 character at p, or 0 when p starts none.
size_t Utf8Length(const unsigned char* p) {
    size_t length = *p >= 0xC2 && *p <= 0xDF   ? 2
                    : *p >= 0xE0 && *p <= 0xEF ? 3
                    : *p >= 0xF0 && *p <= 0xF4 ? 4
                                               : 0;
    for (size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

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
    const char* title = SnapshotEntry(i).title;
    size_t length = strnlen(title, sizeof workingTitle - 1);
    std::memcpy(workingTitle, title, length);
    workingTitle[length] = '\0';
    return std::strstr(FoldToLower(workingTitle), searchString) != nullptr;
}

const char* PrintableTitle(const char* title) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(title);
    char* out = printableTitle;
    char* end = printableTitle + sizeof printableTitle - 1;
    while (*in && out < end) {
        size_t length = *in >= 0x80 ? Utf8Length(in) : 1;
        if (*in < 0x20 || *in == 0x7F || (*in >= 0x80 && *in <= 0x9F)) {
            *out++ = '?'; // a control byte, or a stray byte a terminal may take for a C1 control
            in += 1;
        } else if (in[0] == 0xC2 && in[1] <= 0x9F && length == 2) {
            *out++ = '?'; // a C1 control in UTF-8
            in += 2;
        } else {
            size_t n = length ? length : 1;
            if (out + n > end)
                break;
            while (n-- > 0)
                *out++ = static_cast<char>(*in++);
        }
    }
    *out = '\0';
    return printableTitle;
}
