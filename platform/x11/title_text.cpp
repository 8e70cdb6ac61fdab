// Title conversion: UTF8_STRING as is, STRING as ISO 8859-1 (as the ICCCM defines it, whatever
// the locale), COMPOUND_TEXT decoded for its ASCII, ISO 8859-1 and UTF-8 segments. Bytes of
// other character sets are kept as they are. Nothing here allocates.
#include "platform/x11/title_text.h"

#include "platform/title_field.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char CSI = 0x9B;

bool PutLatin1(TitleField* field, unsigned char byte) {
    if (byte < 0x80)
        return PutTitleCharacter(field, &byte, 1);
    const unsigned char pair[2] = {static_cast<unsigned char>(0xC0 | (byte >> 6)),
                                   static_cast<unsigned char>(0x80 | (byte & 0x3F))};
    return PutTitleCharacter(field, pair, 2);
}

// COMPOUND_TEXT is ISO 2022: escape sequences designate what the left (GL, 0x21-0x7E) and right
// (GR, 0xA0-0xFF) halves mean. It starts with ASCII in GL and the Latin-1 right half in GR. GL
// bytes are kept as they are whatever their set, so only GR's designation matters here.
void PutCompoundText(TitleField* field, const unsigned char* p, const unsigned char* end) {
    bool rightLatin1 = true;
    while (p < end && *p && !field->full) {
        unsigned char byte = *p;
        if (byte == ESC) {
            const unsigned char* seq = ++p;
            while (p < end && *p >= 0x20 && *p <= 0x2F) // intermediate bytes
                ++p;
            if (p >= end)
                break;
            unsigned char final = *p++;
            size_t intermediates = static_cast<size_t>(p - 1 - seq);
            unsigned char first = intermediates ? seq[0] : 0;
            unsigned char second = intermediates > 1 ? seq[1] : 0;
            if (first == '%' && intermediates == 1 && final == 'G') {
                // A UTF-8 segment, up to ESC % @.
                const unsigned char* stop = p;
                while (stop < end && *stop != ESC)
                    ++stop;
                const unsigned char* reached = PutUtf8Title(field, p, stop);
                if (reached < stop)
                    break;
                p = stop;
                if (end - p >= 3 && p[1] == '%' && p[2] == '@')
                    p += 3;
            } else if (first == '%' && second == '/' && final >= '0' && final <= '4') {
                // An extended segment with its own length: a name, STX, then the bytes, kept.
                if (end - p < 2)
                    break;
                size_t length = size_t{p[0] & 0x7Fu} * 128 + (p[1] & 0x7Fu);
                p += 2;
                const unsigned char* segmentEnd =
                    static_cast<size_t>(end - p) < length ? end : p + length;
                const unsigned char* text = p;
                while (text < segmentEnd && *text != 0x02)
                    ++text;
                if (text < segmentEnd)
                    PutUtf8Title(field, text + 1, segmentEnd);
                p = segmentEnd;
            } else if (first == '-' && intermediates == 1) {
                rightLatin1 = final == 'A';
            } else if (first == ')' || (first == '$' && (second == ')' || second == '-'))) {
                rightLatin1 = false;
            }
            continue;
        }
        if (byte == CSI) { // direction changes: parameters, then a final byte
            ++p;
            while (p < end && !(*p >= 0x40 && *p <= 0x7E))
                ++p;
            if (p < end)
                ++p;
            continue;
        }
        ++p;
        if (byte >= 0x80 && byte < 0xA0) // other C1 controls carry no text
            continue;
        // ASCII, or another character set's byte, kept as it is.
        if (byte >= 0xA0 && rightLatin1)
            PutLatin1(field, byte);
        else
            PutTitleCharacter(field, &byte, 1);
    }
}

} // namespace

size_t StoreTitle(const unsigned char* bytes, size_t length, TitleEncoding encoding, char* field,
                  size_t fieldSize) {
    if (fieldSize == 0)
        return 0;
    TitleField out = OpenTitleField(field, fieldSize);
    const unsigned char* end = bytes + length;
    switch (encoding) {
    case kTitleUtf8:
        PutUtf8Title(&out, bytes, end);
        break;
    case kTitleLatin1:
        for (const unsigned char* p = bytes; p < end && *p && PutLatin1(&out, *p); ++p) {
        }
        break;
    case kTitleCompoundText:
        PutCompoundText(&out, bytes, end);
        break;
    }
    return CloseTitleField(&out);
}
