// Turns the bytes of a window-title property into the UTF-8 title of a task-list entry.
#pragma once

#include <cstddef>

enum TitleEncoding { kTitleUtf8, kTitleLatin1, kTitleCompoundText };

// Writes the title into field (fieldSize bytes, zero-terminated), cut at a character boundary
// when it does not fit. The title ends at the property's length or at a NUL byte. Returns the
// number of bytes stored before the terminator.
size_t StoreTitle(const unsigned char* bytes, size_t length, TitleEncoding encoding, char* field,
                  size_t fieldSize);
