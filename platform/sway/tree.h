// The views of sway's layout tree, as its IPC sends it (GET_TREE, JSON): each view's container
// id, title, process, shell and X window. Read apart from any connection, so that it can be
// tested and fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/desktop.h"

struct SwayView {
    uint32_t con;      // the container's id, which sway's commands take ([con_id=N])
    uint32_t pid;      // 0 when sway does not know it
    Identity identity; // native for xdg_shell, X for xwayland, else unknown
    uint32_t xWindow;  // an xwayland view's X window; 0 for any other
    char title[sizeof(SWCNTRL::szSwtitle)];
};

// Stores the views of the tree (objects with a "pid"), in the order their objects end, at most
// capacity of them; false when the text is cut short or malformed where views are, nests deeper
// than a tree does, or names a view by no container id. Values where sway puts no view are only
// walked over. *count is set either way.
bool ReadSwayViews(const char* text, size_t length, SwayView* views, size_t capacity,
                   size_t* count);

// Reads a reply to RUN_COMMAND, one result a command in the order they ran: whether each
// succeeded, at most capacity of them, their number in *count. False when it is no such reply.
bool ReadSwayCommandResults(const char* text, size_t length, bool* succeeded, size_t capacity,
                            size_t* count);

// Reads a window event (SUBSCRIBE ["window"]): what changed ("new", "close", "title", ...), cut
// to changeSize with its terminator, and the view of its container. False when it is no such
// event or names no view.
bool ReadSwayWindowEvent(const char* text, size_t length, char* change, size_t changeSize,
                         SwayView* view);
