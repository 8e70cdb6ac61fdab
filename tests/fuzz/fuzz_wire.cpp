// libFuzzer target: the Wayland wire reader under any bytes a compositor may send. Each event's
// arguments are read as the lists read theirs (numbers, strings, in the event's own pattern);
// every string read must end within the message, and the reader must never claim more bytes
// than it was given.
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/wayland/wire.h"

void AnswerHeard() {}
bool AnswerBoundRanOut() {
    return false;
}

namespace {

void Check(bool holds) {
    if (!holds)
        std::abort();
}

void Read(uint32_t object, uint32_t value, uint32_t opcode, WireArgs* args) {
    for (uint32_t pattern = opcode; pattern != 0 && !args->bad; pattern >>= 2) {
        if ((pattern & 3) == 1) {
            if (const char* text = WireString(args))
                Check(text + std::strlen(text) < reinterpret_cast<const char*>(args->at));
        } else {
            WireUint(args);
        }
        Check(args->at <= args->end);
    }
    // Objects made and forgotten as the lists do, by the event's own numbers.
    if (opcode & 0x100)
        WireKeep(object, value + 1);
    if (opcode & 0x200)
        WireForget(object);
    if (opcode & 0x400)
        WireNewObject(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    WireStart(0, Read); // never read or written: the bytes are handed over here
    size_t used = WireDispatchMessages(data, size);
    Check(used <= size);
    Check(WireBroken() || size - used < 8 || used % 4 == 0);
    return 0;
}
