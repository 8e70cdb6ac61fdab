// The Wayland wire protocol: a message is the object's id, then its length in bytes (high 16
// bits) and opcode (low 16), then its arguments, each one or more 32-bit words in the host's
// order. A string is its length with the NUL, then its bytes padded to a word. The client numbers
// its objects from 2 up, the compositor its own from 0xff000000; ids are never used twice here,
// so an event for an object already forgotten is only dropped.
#include "platform/wayland/wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/wayland/protocol_numbers.h"

namespace {

constexpr uint32_t kServerIdStart = 0xff000000u;
// Objects with a value of their own: far more than a run makes (a window each, a callback a
// round trip) or a compositor announces.
constexpr uint32_t kMaxObjects = 1u << 16;
// A message is at most 65535 bytes: each buffer holds a whole one beside what it already has.
constexpr size_t kMaxMessage = 0xffff;
constexpr size_t kBufferSize = 2 * (kMaxMessage + 1);

int fd = -1;
WireDispatch dispatch;
bool broken;
uint32_t nextId = 2;
uint32_t syncId;
bool synced;
// Touched only as far as used: a short run pages in little of them.
uint32_t clientValues[kMaxObjects];
uint32_t serverValues[kMaxObjects];
uint32_t serverValuesUsed;
alignas(4) unsigned char out[kBufferSize];
size_t outLength;
size_t requestStart;
alignas(4) unsigned char in[kBufferSize];
size_t inLength;

uint32_t* ValueSlot(uint32_t object) {
    if (object < kMaxObjects)
        return &clientValues[object];
    if (object < kServerIdStart || object - kServerIdStart >= kMaxObjects)
        return nullptr;
    if (object - kServerIdStart >= serverValuesUsed)
        serverValuesUsed = object - kServerIdStart + 1;
    return &serverValues[object - kServerIdStart];
}

void PutWord(uint32_t word) {
    std::memcpy(out + outLength, &word, 4);
    outLength += 4;
}

void HandleMessage(uint32_t object, uint32_t opcode, WireArgs* args) {
    if (object == kWireDisplay) {
        // delete_id needs nothing: ids are not used twice.
        if (opcode == wl::kDisplayError && !broken) {
            uint32_t on = WireUint(args), code = WireUint(args);
            const char* message = WireString(args);
            std::fprintf(stderr,
                         "appquit: the compositor ended the connection: %s (object %u, error %u)\n",
                         message ? message : "", on, code);
            broken = true;
        }
        return;
    }
    if (object == syncId && opcode == wl::kCallbackDone) {
        synced = true;
        return;
    }
    uint32_t* value = ValueSlot(object);
    dispatch(object, value ? *value : 0, opcode, args);
}

} // namespace

uint32_t WireUint(WireArgs* args) {
    uint32_t word = 0;
    if (args->end - args->at < 4)
        args->bad = true;
    else {
        std::memcpy(&word, args->at, 4);
        args->at += 4;
    }
    return word;
}

const char* WireString(WireArgs* args) {
    uint32_t length = WireUint(args);
    if (args->bad || length == 0)
        return nullptr;
    size_t padded = (size_t{length} + 3) & ~size_t{3};
    if (static_cast<size_t>(args->end - args->at) < padded || args->at[length - 1] != '\0') {
        args->bad = true;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(args->at);
    args->at += padded;
    return text;
}

int WireConnectTo(const char* path, bool waiting) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path);
    int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (waiting ? 0 : SOCK_NONBLOCK), 0);
    if (socketFd < 0)
        return -1;
    if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socketFd);
        return -1;
    }
    if (!waiting)
        fcntl(socketFd, F_SETFL, fcntl(socketFd, F_GETFL) & ~O_NONBLOCK);
    return socketFd;
}

bool WaylandSocketPath(char* path, size_t size) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!name)
        name = "wayland-0";
    int length = name[0] == '/' ? std::snprintf(path, size, "%s", name)
                 : runtime      ? std::snprintf(path, size, "%s/%s", runtime, name)
                                : -1;
    if (length < 0 || static_cast<size_t>(length) >= size) {
        path[0] = '\0';
        return false;
    }
    return true;
}

int WireOpen() {
    if (const char* handed = std::getenv("WAYLAND_SOCKET")) {
        // Taken once, as libwayland takes it: a second run of the connect finds none.
        char* end;
        long handedFd = std::strtol(handed, &end, 10);
        unsetenv("WAYLAND_SOCKET");
        if (*end != '\0' || handedFd < 0 || handedFd > 0x7fffffff)
            return -1;
        return static_cast<int>(handedFd);
    }
    char path[512];
    // A compositor that accepts nobody is waited for, within the bound, and then said to be
    // silent.
    return WaylandSocketPath(path, sizeof path) ? WireConnectTo(path, true) : -1;
}

void WireStart(int connection, WireDispatch handler) {
    fd = connection;
    dispatch = handler;
    broken = fd < 0;
    std::memset(clientValues, 0, nextId * sizeof clientValues[0]);
    std::memset(serverValues, 0, serverValuesUsed * sizeof serverValues[0]);
    nextId = 2;
    serverValuesUsed = 0;
    syncId = 0;
    outLength = 0;
    inLength = 0;
}

void WireClose() {
    if (fd >= 0)
        close(fd);
    fd = -1;
    broken = true;
}

int WireFd() {
    return fd;
}

bool WireBroken() {
    return broken;
}

uint32_t WireNewObject(uint32_t value) {
    if (nextId >= kMaxObjects)
        return 0;
    clientValues[nextId] = value;
    return nextId++;
}

void WireKeep(uint32_t object, uint32_t value) {
    if (uint32_t* slot = ValueSlot(object))
        *slot = value;
}

void WireForget(uint32_t object) {
    WireKeep(object, 0);
}

void WireBegin(uint32_t object, uint32_t opcode) {
    // Each request fits whole after what is queued: none is longer than a message.
    if (outLength > kBufferSize - kMaxMessage - 1)
        WireFlush();
    requestStart = outLength;
    PutWord(object);
    PutWord(opcode);
}

void WirePutUint(uint32_t value) {
    if (outLength + 4 <= requestStart + kMaxMessage)
        PutWord(value);
}

void WirePutString(const char* text) {
    size_t length = std::strlen(text) + 1;
    size_t padded = (length + 3) & ~size_t{3};
    if (outLength + 4 + padded > requestStart + kMaxMessage) {
        broken = true; // longer than a message may be: nothing the compositor sent fits here
        return;
    }
    PutWord(static_cast<uint32_t>(length));
    std::memcpy(out + outLength, text, length);
    std::memset(out + outLength + length, 0, padded - length);
    outLength += padded;
}

void WireEnd() {
    uint32_t word;
    std::memcpy(&word, out + requestStart + 4, 4);
    word |= static_cast<uint32_t>(outLength - requestStart) << 16;
    std::memcpy(out + requestStart + 4, &word, 4);
}

bool WireFlush() {
    size_t sent = 0;
    while (!broken && sent < outLength) {
        ssize_t n = send(fd, out + sent, outLength - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR && !AnswerBoundRanOut()))
            broken = true;
    }
    outLength = 0;
    return !broken;
}

size_t WireDispatchMessages(const unsigned char* bytes, size_t length) {
    size_t at = 0;
    while (!broken && length - at >= 8) {
        uint32_t header[2];
        std::memcpy(header, bytes + at, 8);
        size_t size = header[1] >> 16;
        if (size < 8 || size % 4 != 0) {
            broken = true;
            break;
        }
        if (size > length - at)
            break; // the rest of it is still to come
        WireArgs args = {bytes + at + 8, bytes + at + size, false};
        HandleMessage(header[0], header[1] & 0xffff, &args);
        broken = broken || args.bad;
        at += size;
    }
    return at;
}

bool WireRoundTrip() {
    syncId = WireNewObject(0);
    if (syncId == 0)
        broken = true;
    WireBegin(kWireDisplay, wl::kDisplaySync);
    WirePutUint(syncId);
    WireEnd();
    synced = false;
    WireFlush();
    while (!broken && !synced) {
        ssize_t n = read(fd, in + inLength, sizeof in - inLength);
        if (n > 0) {
            // A compositor that keeps answering is waited for: the bound measures its silence.
            AnswerHeard();
            inLength += static_cast<size_t>(n);
            size_t used = WireDispatchMessages(in, inLength);
            std::memmove(in, in + used, inLength - used);
            inLength -= used;
        } else if (!(n < 0 && errno == EINTR && !AnswerBoundRanOut())) {
            broken = true;
        }
    }
    return !broken;
}

uint32_t WireGetRegistry(uint32_t value) {
    uint32_t registry = WireNewObject(value);
    WireBegin(kWireDisplay, wl::kDisplayGetRegistry);
    WirePutUint(registry);
    WireEnd();
    return registry;
}
