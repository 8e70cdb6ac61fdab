// The Wayland connection, spoken on the socket itself. appquit sends a handful of requests and
// reads a few events, and the wire format is plain (a header of two words, then 32-bit
// arguments, strings and arrays padded to a word), so a run loads no Wayland library: neither
// libwayland-client nor libffi, whose lookup cost a short run more than its own work.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kWireDisplay = 1;

// The arguments of one event, read in order. Reading past the message, or a string that does
// not end within it, marks the event bad: the compositor broke the protocol.
struct WireArgs {
    const unsigned char* at;
    const unsigned char* end;
    bool bad;
};

uint32_t WireUint(WireArgs* args);
// The string's bytes up to its NUL, inside the message; null for a null string or a bad one.
const char* WireString(WireArgs* args);

// Every event for an object other than the display and the round trip's callback goes here,
// with the value the object was given (0 for none).
typedef void (*WireDispatch)(uint32_t object, uint32_t value, uint32_t opcode, WireArgs* args);

// The path of the session's Wayland socket as libwayland finds it: WAYLAND_DISPLAY (wayland-0
// when unset), a path or a name in XDG_RUNTIME_DIR; false when there is none.
bool WaylandSocketPath(char* path, size_t size);
// The session's Wayland socket: WAYLAND_SOCKET, a connection handed over, or the one at that
// path; -1 when there is none to reach.
int WireOpen();
// A connection to the Unix socket at path; -1 when it cannot be made. Without waiting, a listener
// whose queue is full (one that accepts nobody) is none.
int WireConnectTo(const char* path, bool waiting);
// Speaks on fd, which the connection now owns, and hands the events to dispatch.
void WireStart(int fd, WireDispatch dispatch);
// Closes the connection; what was not sent is dropped.
void WireClose();
int WireFd();

// Asks for the registry, a new object with that value.
uint32_t WireGetRegistry(uint32_t value);
// A new object of the client's, carrying value for its events; 0 when no more can be made.
uint32_t WireNewObject(uint32_t value);
// Gives an object that the compositor made a value for its events.
void WireKeep(uint32_t object, uint32_t value);
// No more events are handed on for the object.
void WireForget(uint32_t object);

// A request, built in the order of its arguments and queued until the next flush.
void WireBegin(uint32_t object, uint32_t opcode);
void WirePutUint(uint32_t value);
void WirePutString(const char* text);
void WireEnd();

// Sends what is queued; false once the connection broke.
bool WireFlush();
// Sends what is queued with a sync and hands on every event until the compositor answers it;
// false once the connection broke (closed, a protocol error, the bound ran out).
bool WireRoundTrip();
bool WireBroken();

// The messages in bytes, each handed to dispatch or to the display; the length of the whole
// messages read. Apart for the fuzzer: a message whose length lies breaks the connection.
size_t WireDispatchMessages(const unsigned char* bytes, size_t length);
