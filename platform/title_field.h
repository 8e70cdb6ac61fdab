// The title field of a task-list entry, shared by every desktop: titles are UTF-8, cut to the
// field at a character boundary, so that a cut never leaves half a character behind.
#pragma once

#include <cstddef>

struct TitleField {
    char* out;
    size_t used;
    size_t capacity; // without the terminator
    bool full;
};

// An empty field of fieldSize bytes (at least 1), terminator included.
TitleField OpenTitleField(char* field, size_t fieldSize);
// Stores one whole character, or nothing once it no longer fits; says whether it stored it.
bool PutTitleCharacter(TitleField* field, const unsigned char* bytes, size_t n);
// Copies UTF-8 text up to end or a NUL, character by character; returns where it stopped.
// Invalid bytes are kept, each a character of its own.
const unsigned char* PutUtf8Title(TitleField* field, const unsigned char* p,
                                  const unsigned char* end);
// Terminates the field; the number of bytes stored before the terminator.
size_t CloseTitleField(TitleField* field);

// A UTF-8 title of the given length (or up to a NUL) stored in field, cut as above.
size_t StoreUtf8Title(const char* text, size_t length, char* field, size_t fieldSize);

// Text made safe to print as one line: each control byte, stray byte that a terminal may take for
// a C1 control, and C1 control in UTF-8 becomes one '?'; well-formed UTF-8 is kept. At most
// size - 1 bytes of it go to out, never more than the text has; returns out.
const char* PrintableText(const char* text, char* out, size_t size);

// Whether a title (at most a title field's length of it) holds text that is folded to lowercase,
// with A-Z alone folded in the title: no locale is consulted, so that a run means the same
// everywhere.
bool TitleHolds(const char* title, const char* folded);
