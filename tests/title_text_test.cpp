// Window-title properties turned into the UTF-8 titles of the task list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/x11/title_text.h"

namespace {

// Checks StoreTitle, which turns the raw bytes of a title property, in one of three encodings,
// into UTF-8 in a 64-byte field. Each case gives the input bytes, their encoding and the expected
// title. One loop runs them all and compares both the stored text and the returned length.
struct TitleCase {
    const char* name;
    std::string bytes;
    TitleEncoding encoding;
    std::string title;
};

TEST(StoreTitle, EncodingsAndTheCutAt63Bytes) {
    // Leaves one of the 63 bytes free, so a two- or three-byte character after it does not fit and
    // must be dropped whole.
    const std::string a62(62, 'a');
    const TitleCase cases[] = {
        {"UTF-8 as is", "Text Editor \xE2\x9C\x93", kTitleUtf8, "Text Editor \xE2\x9C\x93"},
        {"STRING is ISO 8859-1", "Caf\xE9 \xA0", kTitleLatin1, "Caf\xC3\xA9 \xC2\xA0"},
        {"exactly 63 bytes", std::string(63, 'x'), kTitleUtf8, std::string(63, 'x')},
        {"64 bytes", std::string(64, 'x'), kTitleUtf8, std::string(63, 'x')},
        {"1000 bytes", std::string(1000, 'x'), kTitleLatin1, std::string(63, 'x')},
        {"UTF-8 character across the cut", a62 + "\xC3\xA9", kTitleUtf8, a62},
        {"three-byte character across the cut", a62 + "\xE2\x9C\x93", kTitleUtf8, a62},
        {"Latin-1 character across the cut", a62 + "\xE9", kTitleLatin1, a62},
        {"ends at a NUL", std::string("ab\0cd", 5), kTitleUtf8, "ab"},
        {"invalid UTF-8 kept", "a\xFF\xFE\x80z", kTitleUtf8, "a\xFF\xFE\x80z"},
        {"truncated sequence kept", "a\xE2\x9C", kTitleUtf8, "a\xE2\x9C"},
        {"empty", "", kTitleUtf8, ""},
        {"COMPOUND_TEXT ASCII and Latin-1", "Caf\xE9", kTitleCompoundText, "Caf\xC3\xA9"},
        {"COMPOUND_TEXT UTF-8 segment", "x \x1b%G\xE2\x9C\x93\x1b%@ y", kTitleCompoundText,
         "x \xE2\x9C\x93 y"},
        {"COMPOUND_TEXT other right half kept", "\x1b-Lx\xE9\x1b-A\xE9", kTitleCompoundText,
         "x\xE9\xC3\xA9"},
        {"COMPOUND_TEXT other left half kept", "\x1b$(B\x30\x21\x1b(Bok", kTitleCompoundText,
         "0!ok"},
        {"COMPOUND_TEXT extended segment", "a\x1b%/1\x80\x89koi8-r\x02\xC1\xC2z",
         kTitleCompoundText, "a\xC1\xC2z"},
        {"COMPOUND_TEXT direction and C1 dropped",
         "a\x9B"
         "1]b\x9B]\x85"
         "c",
         kTitleCompoundText, "abc"},
        {"COMPOUND_TEXT cut escape", "ab\x1b%", kTitleCompoundText, "ab"},
        {"COMPOUND_TEXT long Latin-1", std::string(40, '\xE9'), kTitleCompoundText,
         [] {
             // Each of the 40 input bytes grows to two: 31 characters take 62 bytes, and a 32nd
             // would need 64.
             std::string s;
             for (int i = 0; i < 31; ++i)
                 s += "\xC3\xA9";
             return s;
         }()},
    };
    for (const TitleCase& c : cases) {
        char field[64];
        // The filler holds no zero byte, so the terminator must come from StoreTitle itself, even
        // for an empty title.
        std::memset(field, '#', sizeof field);
        size_t n = StoreTitle(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                              c.bytes.size(), c.encoding, field, sizeof field);
        EXPECT_EQ(std::string(field), c.title) << c.name;
        // The length is that of the output without its terminator: "Caf\xE9 \xA0" is 6 bytes going
        // in and 8 coming out.
        EXPECT_EQ(n, c.title.size()) << c.name;
    }
}

} // namespace
