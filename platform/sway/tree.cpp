// The reading behind tree.h: a small recursive-descent reader that walks the whole text,
// keeps only the fields a view needs and allocates nothing.
#include "platform/sway/tree.h"

#include <cstring>

#include "platform/desktop.h"
#include "platform/title_field.h"

namespace {

// sway's tree is root, output, workspace, then containers; a few hundred levels is no layout.
constexpr int kMaxDepth = 200;

// The functions below share this cursor: they move p forward through [p, end), and the text needs
// no NUL at its end. depth counts the objects and arrays open around p in the values that are read
// rather than skipped. A failed value fails the whole read, so neither p nor depth is put back
// after one.
struct Reader {
    const char* p;
    const char* end;
    int depth;
    SwayView* views;
    size_t capacity;
    size_t count;
};

void SkipSpace(Reader& r) {
    while (r.p < r.end && (*r.p == ' ' || *r.p == '\t' || *r.p == '\n' || *r.p == '\r'))
        ++r.p;
}

// Space is skipped even when c does not follow. A false then leaves p on the next byte that
// matters, so a caller can try ',' and after it '}'.
bool Take(Reader& r, char c) {
    SkipSpace(r);
    if (r.p == r.end || *r.p != c)
        return false;
    ++r.p;
    return true;
}

// The length is compared first, so that memcmp stays inside the text. A mismatch leaves p in
// place, and another word can be tried there.
bool Word(Reader& r, const char* word) {
    size_t length = std::strlen(word);
    if (static_cast<size_t>(r.end - r.p) < length || std::memcmp(r.p, word, length))
        return false;
    r.p += length;
    return true;
}

int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Digits are consumed as they are checked, so a failure leaves p past the bad one. A caller that
// may have to go back reads from a copy of the Reader.
bool Hex4(Reader& r, uint32_t* value) {
    if (r.end - r.p < 4)
        return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = HexDigit(*r.p++);
        if (digit < 0)
            return false;
        *value = *value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// Appends the UTF-8 bytes of a code point, as far as they fit.
void PutCodePoint(uint32_t c, char* out, size_t size, size_t* used) {
    unsigned char bytes[4];
    size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n == 1)
        bytes[0] = static_cast<unsigned char>(c);
    else {
        // The low six bits go into the last byte first, and c keeps what is left. U+20AC takes
        // three bytes: 0xAC, then 0x82, and the remaining 2 goes into the lead byte, which gives
        // E2 82 AC.
        for (size_t i = n - 1; i > 0; --i, c >>= 6)
            bytes[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        // The shift puts the length mark in the low byte, and the cast drops the bits above it:
        // 0xF00 >> 2 is 0x3C0, kept as 0xC0; for three bytes it is 0xE0, for four 0xF0.
        bytes[0] = static_cast<unsigned char>((0xF00 >> n) | c);
    }
    // A sequence goes in whole or not at all, so an escape never leaves half a character in out.
    if (*used + n <= size) {
        std::memcpy(out + *used, bytes, n);
        *used += n;
    }
}

// A string, decoded into out as far as size allows (no terminator); *used is its length there.
bool String(Reader& r, char* out, size_t size, size_t* used) {
    *used = 0;
    if (!Take(r, '"'))
        return false;
    // Most strings have no escape: they are copied whole.
    const char* quote =
        static_cast<const char*>(std::memchr(r.p, '"', static_cast<size_t>(r.end - r.p)));
    // With no backslash before it, the first quote must be the closing one. Otherwise it may be an
    // escaped quote, and the loop below decodes byte by byte.
    if (quote && !std::memchr(r.p, '\\', static_cast<size_t>(quote - r.p))) {
        size_t length = static_cast<size_t>(quote - r.p);
        *used = length < size ? length : size;
        std::memcpy(out, r.p, *used);
        // p goes past the closing quote even when the copy was cut, so a long string does not
        // upset the reading of what follows.
        r.p = quote + 1;
        return true;
    }
    while (r.p < r.end && *r.p != '"') {
        unsigned char c = static_cast<unsigned char>(*r.p++);
        if (c < 0x20)
            return false;
        if (c != '\\') {
            if (*used < size)
                out[(*used)++] = static_cast<char>(c);
            continue;
        }
        if (r.p == r.end)
            return false;
        char escape = *r.p++;
        const char* simple = std::strchr("\"\\/bfnrt", escape);
        // strchr also finds the NUL that ends its list, so a NUL byte after the backslash has to
        // be ruled out separately.
        if (escape && simple) {
            static const char kMeaning[] = "\"\\/\b\f\n\r\t";
            PutCodePoint(static_cast<unsigned char>(kMeaning[simple - "\"\\/bfnrt"]), out, size,
                         used);
            continue;
        }
        uint32_t unit;
        if (escape != 'u' || !Hex4(r, &unit))
            return false;
        uint32_t low;
        if (unit >= 0xD800 && unit <= 0xDBFF && r.end - r.p >= 6 && r.p[0] == '\\' &&
            r.p[1] == 'u') {
            Reader ahead = r;
            ahead.p += 2;
            if (Hex4(ahead, &low) && low >= 0xDC00 && low <= 0xDFFF) {
                r.p = ahead.p;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        // A lone surrogate is no character: it reads as U+FFFD.
        PutCodePoint(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, out, size, used);
    }
    if (r.p == r.end)
        return false;
    ++r.p;
    return true;
}

// A number; *value is set to it when it is a whole number of 32 bits, else to 0.
bool Number(Reader& r, uint32_t* value) {
    SkipSpace(r);
    const char* start = r.p;
    // A minus sign rules the number out from the start: -1 is walked over and gives 0.
    bool whole = r.p < r.end && *r.p != '-';
    if (r.p < r.end && *r.p == '-')
        ++r.p;
    uint64_t n = 0;
    const char* digits = r.p;
    while (r.p < r.end && *r.p >= '0' && *r.p <= '9') {
        n = n * 10 + static_cast<uint64_t>(*r.p++ - '0');
        // Once false, whole stays false, so it does not matter that n may wrap on a long run of
        // digits. 4294967295 is kept, while 4294967296 gives 0.
        whole = whole && n <= UINT32_MAX;
    }
    if (r.p == digits)
        return false;
    // A fraction or exponent is walked over loosely, without checking its form, as the value
    // becomes 0 anyway.
    if (r.p < r.end && (*r.p == '.' || *r.p == 'e' || *r.p == 'E')) {
        whole = false;
        while (r.p < r.end && std::strchr("0123456789.eE+-", *r.p) && *r.p)
            ++r.p;
    }
    *value = whole ? static_cast<uint32_t>(n) : 0;
    return r.p > start;
}

// Declared ahead because Object and Array call Value for what they hold, and Value calls them in
// turn.
bool Value(Reader& r);

// The bytes that start or end a value where values are only walked over.
struct StructuralBytes {
    bool is[256];
    constexpr StructuralBytes() : is() {
        for (const char* p = "\"{}[],"; *p; ++p)
            is[static_cast<unsigned char>(*p)] = true;
    }
};
constexpr StructuralBytes kStructural;

// Walks over a value where sway puts no view (a rectangle, marks, properties), minding only its
// strings and brackets: most of a tree is such values.
bool Skip(Reader& r) {
    SkipSpace(r);
    // Counts the brackets opened inside this value, apart from r.depth. At 0, a comma or closing
    // bracket belongs to the enclosing object or array and is left unread for the caller's Take.
    int depth = 0;
    while (r.p < r.end) {
        while (r.p < r.end && !kStructural.is[static_cast<unsigned char>(*r.p)])
            ++r.p;
        if (r.p == r.end)
            break;
        char c = *r.p;
        if (c == '"') {
            // To the quote that ends the string: one after an even run of backslashes.
            for (;;) {
                ++r.p;
                r.p = static_cast<const char*>(
                    std::memchr(r.p, '"', static_cast<size_t>(r.end - r.p)));
                if (!r.p) {
                    r.p = r.end;
                    return false;
                }
                const char* q = r.p;
                // The walk back stops at the opening quote at the latest. In \" one backslash
                // precedes the quote, an odd run, so the search goes on; in \\" there are two, and
                // the string ends.
                while (q[-1] == '\\')
                    --q;
                if ((r.p - q) % 2 == 0)
                    break;
            }
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth)
                return false;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return true; // the end of the object or array that holds the value
            --depth;
        } else if (c == ',' && depth == 0)
            return true;
        ++r.p;
        // A string, object or array ends with its own last byte, consumed just above. A number or
        // word has no such byte and ends at the comma or bracket after it.
        if (depth == 0 && (c == '"' || c == '}' || c == ']'))
            return true;
    }
    // The text ran out before the value was seen to end, as in a reply that was cut short.
    return false;
}

// The keys and values a view needs; every other key is only walked over.
enum Field { kOther, kId, kPid, kWindow, kName, kShell, kNodes, kXdgShell, kXwayland };

Field FieldOf(const char* text, size_t length) {
    // Compares length bytes, so each name has to stand under the case of its own length; a longer
    // or shorter one would be matched wrongly or read past its end.
    auto is = [&](const char* name) { return !std::memcmp(text, name, length); };
    switch (length) {
    case 2:
        return is("id") ? kId : kOther;
    case 3:
        return is("pid") ? kPid : kOther;
    case 4:
        return is("name") ? kName : kOther;
    case 5:
        return is("shell") ? kShell : is("nodes") ? kNodes : kOther;
    case 6:
        return is("window") ? kWindow : kOther;
    case 8:
        return is("xwayland") ? kXwayland : kOther;
    case 9:
        return is("xdg_shell") ? kXdgShell : kOther;
    case 14:
        return is("floating_nodes") ? kNodes : kOther;
    default:
        return kOther;
    }
}

// An object; one with a "pid" is a view, stored once its object ends.
bool Object(Reader& r) {
    // The 200th nested level is still read and the 201st refused, which bounds the recursion and
    // with it the stack.
    if (++r.depth > kMaxDepth || !Take(r, '{'))
        return false;
    SwayView view = {};
    bool isView = false;
    char title[256];
    size_t titleLength = 0;
    if (!Take(r, '}')) {
        do {
            // Longer than the longest known key, floating_nodes with 14 bytes: a key cut to fit
            // has length 16, which FieldOf matches with nothing.
            char key[16];
            size_t keyLength;
            if (!String(r, key, sizeof key, &keyLength) || !Take(r, ':'))
                return false;
            Field field = FieldOf(key, keyLength);
            SkipSpace(r);
            // A null is accepted for any key and leaves the field at its zero or empty start, so a
            // null title or X window does not fail the tree.
            bool null = r.p < r.end && *r.p == 'n' && Word(r, "null");
            bool ok = true;
            isView = isView || field == kPid;
            if (null)
                ok = true;
            else if (field == kId)
                ok = Number(r, &view.con);
            else if (field == kPid)
                ok = Number(r, &view.pid);
            else if (field == kWindow)
                ok = Number(r, &view.xWindow);
            else if (field == kName)
                ok = String(r, title, sizeof title, &titleLength);
            else if (field == kShell) {
                char shell[16];
                size_t shellLength;
                ok = String(r, shell, sizeof shell, &shellLength);
                view.identity = FieldOf(shell, shellLength) == kXdgShell   ? kIdentityNative
                                : FieldOf(shell, shellLength) == kXwayland ? kIdentityX
                                                                           : kIdentityUnknown;
            } else
                ok = field == kNodes ? Value(r) : Skip(r);
            if (!ok)
                return false;
        } while (Take(r, ','));
        if (!Take(r, '}'))
            return false;
    }
    --r.depth;
    if (!isView)
        return true;
    // An id of 0 was absent, null or no whole 32-bit number. Views are matched and closed by this
    // id, so the whole read fails rather than pass on a view without one.
    if (view.con == 0)
        return false;
    // Decided after the last key, as "window" may come before "shell" in the text.
    if (view.identity != kIdentityX)
        view.xWindow = 0;
    StoreUtf8Title(title, titleLength, view.title, sizeof view.title);
    // Views past the capacity are dropped without failing the read. Nested views are stored before
    // the object around them, as each is added when its own object ends.
    if (r.count < r.capacity)
        r.views[r.count++] = view;
    return true;
}

bool Array(Reader& r) {
    if (++r.depth > kMaxDepth || !Take(r, '['))
        return false;
    if (!Take(r, ']')) {
        do {
            if (!Value(r))
                return false;
        } while (Take(r, ','));
        if (!Take(r, ']'))
            return false;
    }
    --r.depth;
    return true;
}

bool Value(Reader& r) {
    SkipSpace(r);
    if (r.p == r.end)
        return false;
    // Given to String with size 0: nothing is written, and the string is only walked over.
    char scratch[1];
    size_t used;
    uint32_t number;
    switch (*r.p) {
    case '{':
        return Object(r);
    case '[':
        return Array(r);
    case '"':
        return String(r, scratch, 0, &used);
    case 't':
        return Word(r, "true");
    case 'f':
        return Word(r, "false");
    case 'n':
        return Word(r, "null");
    default:
        return Number(r, &number);
    }
}

} // namespace

bool ReadSwayViews(const char* text, size_t length, SwayView* views, size_t capacity,
                   size_t* count) {
    Reader r = {text, text + length, 0, views, capacity, 0};
    bool ok = Value(r);
    SkipSpace(r);
    *count = r.count;
    // Anything but space after the tree fails the read. count is set even then, so the result has
    // to be checked before the views are used.
    return ok && r.p == r.end;
}

bool ReadSwayCommandResults(const char* text, size_t length, bool* succeeded, size_t capacity,
                            size_t* count) {
    // [{"success": true}, {"success": false, "error": "..."}, ...]
    Reader r = {text, text + length, 0, nullptr, 0, 0};
    *count = 0;
    // An empty list fails too: it answers no command, and Close then reports its requests as not
    // connected.
    if (!Take(r, '[') || Take(r, ']'))
        return false;
    do {
        if (!Take(r, '{'))
            return false;
        // A result without a "success" key counts as failed.
        bool success = false;
        if (!Take(r, '}')) {
            do {
                char key[8];
                size_t keyLength;
                if (!String(r, key, sizeof key, &keyLength) || !Take(r, ':'))
                    return false;
                SkipSpace(r);
                if (keyLength == 7 && !std::memcmp(key, "success", 7)) {
                    success = Word(r, "true");
                    if (!success && !Word(r, "false"))
                        return false;
                } else if (!Value(r))
                    return false;
            } while (Take(r, ','));
            if (!Take(r, '}'))
                return false;
        }
        // Results keep the order of the commands: a true followed by a false stores those two with
        // a count of 2, and Close gives the first request 0 and the second ERR_INVALID_HWND.
        // Results past the capacity are read but not stored.
        if (*count < capacity)
            succeeded[(*count)++] = success;
    } while (Take(r, ','));
    return Take(r, ']');
}

// The container goes through Value as a tree would, with room for one view; other keys are
// skipped. The two keys may come in either order.
bool ReadSwayWindowEvent(const char* text, size_t length, char* change, size_t changeSize,
                         SwayView* view) {
    // {"change": "close", "container": {"id": 4, ..., "pid": 11571, ...}}
    Reader r = {text, text + length, 0, view, 1, 0};
    if (changeSize == 0)
        return false;
    change[0] = '\0';
    if (!Take(r, '{'))
        return false;
    do {
        char key[16];
        size_t keyLength, used;
        if (!String(r, key, sizeof key, &keyLength) || !Take(r, ':'))
            return false;
        bool ok;
        if (keyLength == 6 && !std::memcmp(key, "change", 6)) {
            // One byte is held back for the NUL. A longer word is cut: with the caller's 8 bytes,
            // "floating" becomes "floatin", which still differs from "close" and "title".
            ok = String(r, change, changeSize - 1, &used);
            change[ok ? used : 0] = '\0';
        } else {
            ok = keyLength == 9 && !std::memcmp(key, "container", 9) ? Value(r) : Skip(r);
        }
        if (!ok)
            return false;
    } while (Take(r, ','));
    if (!Take(r, '}'))
        return false;
    SkipSpace(r);
    // A container without a "pid" stores no view and so makes the event fail; EndsTheWatch takes
    // that as a reason to look at the windows again.
    return r.p == r.end && r.count == 1;
}
