// The reading behind sway_tree.h: a small recursive-descent reader that walks the whole text,
// keeps only the fields a view needs and allocates nothing.
#include "platform/wayland/sway_tree.h"

#include <cstring>

#include "platform/desktop.h"
#include "platform/title_field.h"

namespace {

// sway's tree is root, output, workspace, then containers; a few hundred levels is no layout.
constexpr int kMaxDepth = 200;

// The cursor p only moves towards end, and count never passes capacity. Every false return ends
// the whole read, so p and depth are not put back after a failure.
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

// Consumes c only when it comes next. On false nothing but white space has been passed, so callers
// also use it as a test, as for an empty object or the next comma.
bool Take(Reader& r, char c) {
    SkipSpace(r);
    if (r.p == r.end || *r.p != c)
        return false;
    ++r.p;
    return true;
}

// Skips no space itself, so callers do that first. What follows the word is not looked at here: in
// "nullx" the x fails later, where a comma or bracket is due.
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

// Moves p over each digit it tries, even a bad one, so a caller that may have to go back must read
// from a copy.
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
        // Fills the trailing bytes from the last to the second, six bits each, which leaves the
        // lead byte's bits in c. U+20AC gives AC, then 82, and leaves 2.
        for (size_t i = n - 1; i > 0; --i, c >>= 6)
            bytes[i] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        // The shift makes the length mark in the low byte: C0 for two bytes, E0 for three, F0 for
        // four. U+20AC thus begins with E0 | 2 = E2.
        bytes[0] = static_cast<unsigned char>((0xF00 >> n) | c);
    }
    // A code point goes in whole or not at all, so none is cut in the middle here.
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
    bool whole = r.p < r.end && *r.p != '-';
    if (r.p < r.end && *r.p == '-')
        ++r.p;
    uint64_t n = 0;
    const char* digits = r.p;
    while (r.p < r.end && *r.p >= '0' && *r.p <= '9') {
        n = n * 10 + static_cast<uint64_t>(*r.p++ - '0');
        // Once false, whole stays false, so n may wrap on a long run of digits without harm.
        // 4294967295 is kept, while 4294967296 reads as 0.
        whole = whole && n <= UINT32_MAX;
    }
    // Also turns away any character that starts no value, since Value sends those here.
    if (r.p == digits)
        return false;
    if (r.p < r.end && (*r.p == '.' || *r.p == 'e' || *r.p == 'E')) {
        whole = false;
        while (r.p < r.end && std::strchr("0123456789.eE+-", *r.p) && *r.p)
            ++r.p;
    }
    *value = whole ? static_cast<uint32_t>(n) : 0;
    return r.p > start;
}

// Declared ahead because Object and Array call it for what they hold, and it calls them.
bool Value(Reader& r);

// An object; one with a "pid" is a view, stored once its object ends.
bool Object(Reader& r) {
    if (++r.depth > kMaxDepth || !Take(r, '{'))
        return false;
    SwayView view = {};
    bool isView = false;
    char title[256];
    size_t titleLength = 0;
    if (!Take(r, '}')) {
        do {
            char key[16];
            size_t keyLength;
            if (!String(r, key, sizeof key, &keyLength) || !Take(r, ':'))
                return false;
            auto is = [&](const char* name) {
                return keyLength == std::strlen(name) && !std::memcmp(key, name, keyLength);
            };
            SkipSpace(r);
            bool null = Word(r, "null");
            bool ok = true;
            if (null)
                ok = true;
            else if (is("id"))
                ok = Number(r, &view.con);
            else if (is("pid")) {
                ok = Number(r, &view.pid);
                isView = true;
            } else if (is("window"))
                ok = Number(r, &view.xWindow);
            else if (is("name"))
                ok = String(r, title, sizeof title, &titleLength);
            else if (is("shell")) {
                char shell[16];
                size_t shellLength;
                ok = String(r, shell, sizeof shell, &shellLength);
                view.client =
                    shellLength == 9 && !std::memcmp(shell, "xdg_shell", 9)  ? kClientNative
                    : shellLength == 8 && !std::memcmp(shell, "xwayland", 8) ? kClientX
                                                                             : kClientUnknown;
            } else
                ok = Value(r);
            isView = isView || (null && is("pid"));
            if (!ok)
                return false;
        } while (Take(r, ','));
        if (!Take(r, '}'))
            return false;
    }
    --r.depth;
    if (!isView)
        return true;
    if (view.con == 0)
        return false;
    if (view.client != kClientX)
        view.xWindow = 0;
    StoreUtf8Title(title, titleLength, view.title, sizeof view.title);
    if (r.count < r.capacity)
        r.views[r.count++] = view;
    return true;
}

bool Array(Reader& r) {
    if (++r.depth > kMaxDepth || !Take(r, '['))
        return false;
    // The empty array is handled apart because a value must follow each comma: [1,] fails when
    // Value meets the bracket.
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
    // Strings met here are not wanted: size 0 makes String walk to the closing quote without
    // writing to scratch.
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
    // Anything but white space after the tree is a failure, though views stored before it stay
    // counted.
    return ok && r.p == r.end;
}

// Reads with no room for views, so Value can walk over the other keys without storing anything. An
// empty list counts as no success.
bool SwayCommandsSucceeded(const char* text, size_t length) {
    // [{"success": true}, {"success": false, "error": "..."}, ...]
    Reader r = {text, text + length, 0, nullptr, 0, 0};
    if (!Take(r, '[') || Take(r, ']'))
        return false;
    do {
        if (!Take(r, '{'))
            return false;
        // Set anew for each command, so an object without the key counts as failed.
        bool success = false;
        if (!Take(r, '}')) {
            do {
                // One byte longer than "success", so that a longer key beginning with it is cut to
                // 8 bytes and does not match.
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
        // One failed command settles the answer, and the replies after it are not read.
        if (!success)
            return false;
    } while (Take(r, ','));
    return Take(r, ']');
}
