// No wait for the display server or compositor outlasts a bound. A server that stops answering
// (stopped, hung) would otherwise hold the run, and the logout or backup script that called it,
// for good. When the bound runs out, the watched socket is shut down: whatever waits on it then
// returns, and its library reports the connection broken.
#pragma once

constexpr unsigned kAnswerBoundMs = 5000;
// Nor does any one operation (a connect, a snapshot, a pass) outlast this, whatever the desktop
// keeps sending: a desktop that talks without ever answering holds the run no longer.
constexpr unsigned kWholeBoundMs = 30000;

// The socket to shut down when the bound runs out; -1 for none.
void WatchConnection(int fd);
int WatchedConnection();
// The lowest descriptor not in use: the one a library's next socket will take.
int LowestFreeDescriptor();
// Starts the bound for one desktop operation: it runs out after silenceMs with nothing heard
// (at most kWholeBoundMs).
void StartAnswerBound(unsigned silenceMs = kAnswerBoundMs);
// Stops it; true when it ran out before the operation ended.
bool StopAnswerBound();
// The desktop sent something: the bound measures silence, so it starts again. A desktop busy
// with a pass's requests is still answering.
void AnswerHeard();
// Whether the bound running now has run out.
bool AnswerBoundRanOut();

// Waits until fd has something to read or msec have passed, even when signals arrive: the
// milliseconds left of msec, 0 once all passed (or the descriptor failed).
unsigned long AwaitReadable(int fd, unsigned long msec);
