// What the X11 desktop offers a Wayland desktop beside the task list: the client windows of an X
// server (the compositor's Xwayland), so that each is judged by its X properties, as on X11.
#pragma once

#include "platform/desktop.h"

struct XServerWindows {
    // Connects to the X display named, DISPLAY's when null; false when it cannot be reached or
    // refuses.
    bool (*connect)(const char* display);
    // Every client window, those a taskbar leaves out (and the run's own) not shown, with its
    // client's process as the server knows it and the one it names.
    ULONG (*snapshot)(DesktopWindow* windows, ULONG capacity);
    // The process of every client of the server, as it knew them at the latest snapshot (none
    // without X-Resource); their number.
    ULONG (*clients)(const uint32_t** pids);
    void (*post)(const PostRequest* requests, ULONG count, ULONG* codes);
    // Whether every window of the block lists the request's protocol, asked in one round trip.
    bool (*everyTakes)(const DesktopWindow* windows, ULONG count, DesktopRequest request);
    void (*disconnect)();
    // The connection's socket; -1 when not connected.
    int (*fd)();
};
extern const XServerWindows xServerWindows;
