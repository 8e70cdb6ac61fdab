// Titles cut to the task-list field at a UTF-8 character boundary. Nothing here allocates.
#include "platform/title_field.h"

#include <cstring>

namespace {

// Length of the UTF-8 character at p: the lead byte's count of continuation bytes that are
// really there. A stray byte is a character of its own.
size_t CharacterLength(const unsigned char* p, const unsigned char* end) {
    size_t want = *p >= 0xF0 && *p <= 0xF7   ? 4
                  : *p >= 0xE0 && *p <= 0xEF ? 3
                  : *p >= 0xC0 && *p <= 0xDF ? 2
                                             : 1;
    size_t n = 1;
    while (n < want && p + n < end && (p[n] & 0xC0) == 0x80)
        ++n;
    return n;
}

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

TitleField OpenTitleField(char* field, size_t fieldSize) {
    return TitleField{field, 0, fieldSize - 1, false};
}

bool PutTitleCharacter(TitleField* field, const unsigned char* bytes, size_t n) {
    if (field->full || field->used + n > field->capacity) {
        field->full = true;
        return false;
    }
    std::memcpy(field->out + field->used, bytes, n);
    field->used += n;
    return true;
}

const unsigned char* PutUtf8Title(TitleField* field, const unsigned char* p,
                                  const unsigned char* end) {
    while (p < end && *p) {
        size_t n = CharacterLength(p, end);
        if (!PutTitleCharacter(field, p, n))
            break;
        p += n;
    }
    return p;
}

size_t CloseTitleField(TitleField* field) {
    field->out[field->used] = '\0';
    return field->used;
}

size_t StoreUtf8Title(const char* text, size_t length, char* field, size_t fieldSize) {
    if (fieldSize == 0)
        return 0;
    TitleField out = OpenTitleField(field, fieldSize);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    PutUtf8Title(&out, bytes, bytes + length);
    return CloseTitleField(&out);
}

const char* PrintableText(const char* text, char* out, size_t size) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    char* at = out;
    char* end = out + size - 1;
    while (*in && at < end) {
        size_t length = *in >= 0x80 ? Utf8Length(in) : 1;
        if (*in < 0x20 || *in == 0x7F || (*in >= 0x80 && *in <= 0x9F)) {
            *at++ = '?'; // a control byte, or a stray byte a terminal may take for a C1 control
            in += 1;
        } else if (in[0] == 0xC2 && in[1] <= 0x9F && length == 2) {
            *at++ = '?'; // a C1 control in UTF-8
            in += 2;
        } else {
            size_t n = length ? length : 1;
            if (at + n > end)
                break;
            while (n-- > 0)
                *at++ = static_cast<char>(*in++);
        }
    }
    *at = '\0';
    return out;
}

bool TitleHolds(const char* title, const char* folded) {
    static char copy[64];
    size_t length = strnlen(title, sizeof copy - 1);
    for (size_t i = 0; i < length; ++i)
        copy[i] =
            title[i] >= 'A' && title[i] <= 'Z' ? static_cast<char>(title[i] + 0x20) : title[i];
    copy[length] = '\0';
    return std::strstr(copy, folded) != nullptr;
}
