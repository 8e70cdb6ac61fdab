// A private X desktop for the integration tests: Xvfb on a display it picks itself, optionally
// openbox, sample_window clients, and runs of the real appquit binary.
#pragma once

#include <xcb/xcb.h>

#include <string>

#include "tests/support/process.h"

struct XSession {
    pid_t server = 0;
    std::string windowManagerName; // "openbox", "twm", "mwm", or empty for none
    pid_t windowManager = 0;
    std::string display; // ":N"
    std::string dir;     // scratch folder for logs
};

// Starts Xvfb, and the window manager the session names, and points DISPLAY at the server. Empty
// error when it worked.
std::string StartXSession(XSession* session);
void StopXSession(XSession* session);
// Starts or stops the window manager of a running session.
std::string StartWindowManager(XSession* session);
void StopWindowManager(XSession* session);

xcb_atom_t Intern(xcb_connection_t* c, const char* name);
// Returns once the server has carried out every request sent on c before.
void Sync(xcb_connection_t* c);
