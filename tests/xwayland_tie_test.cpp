// The tie of a Wayland desktop's toplevels to its Xwayland's windows, on lists given as text,
// and how the X display's socket is found in the kernel's list of Unix sockets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/xwayland/tie.h"

namespace {

// An entry as text: its title, with a leading '-' when it is not shown (a toplevel the
// compositor would leave out, an X window a taskbar does not show); a toplevel's ends in "@n" when
// the desktop names its client native, "@x" when an X client's, "@xN" with its X window.
ULONG Fill(DesktopWindows* list, const std::vector<std::string>& entries, HWND firstHandle) {
    list->count = static_cast<ULONG>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        DesktopWindow& window = list->windows[i];
        window = DesktopWindow{};
        bool hidden = !entries[i].empty() && entries[i][0] == '-';
        std::string title = entries[i].substr(hidden ? 1 : 0);
        size_t at = title.rfind('@');
        if (at != std::string::npos) {
            window.identity = title[at + 1] == 'n' ? kIdentityNative : kIdentityX;
            window.xWindow = static_cast<HWND>(std::atoi(title.c_str() + at + 2));
            title.resize(at);
        }
        window.id = firstHandle + static_cast<HWND>(i);
        window.shown = !hidden;
        std::snprintf(window.title, sizeof window.title, "%s", title.c_str());
    }
    return list->count;
}

TEST(XwaylandTie, KeepsWhatATaskbarShowsAndTiesOnlyWhatIsSure) {
    // Toplevels are 1, 2, ...; X windows 101, 102, ...
    const struct {
        const char* what;
        std::vector<std::string> toplevels, windows;
        std::vector<std::string> kept; // "title" or "title=X" (tied to X) or "title=?" (unsure)
    } cases[] = {
        {"no X window", {"Doc", "Editor"}, {}, {"Doc", "Editor"}},
        {"one each", {"Doc", "X doc"}, {"X doc"}, {"Doc", "X doc=101"}},
        {"a dock and a window off the taskbar",
         {"Panel", "Doc", "Skipped"},
         {"-Panel", "-Skipped"},
         {"Doc"}},
        {"twins tie in order", {"Twin", "Twin"}, {"Twin", "Twin"}, {"Twin=101", "Twin=102"}},
        {"twins, one off the taskbar", {"Twin", "Twin"}, {"-Twin", "Twin"}, {"Twin=102"}},
        {"twins after a dock",
         {"Panel", "Twin", "Twin"},
         {"-Panel", "Twin", "Twin"},
         {"Twin=102", "Twin=103"}},
        {"KWin's second caption is unsure",
         {"Twin", "Twin <2>\xE2\x80\x8E"},
         {"Twin", "Twin"},
         {"Twin=?", "Twin <2>\xE2\x80\x8E=?"}},
        {"a native window shares an X title", {"Doc", "Doc"}, {"Doc"}, {"Doc=?", "Doc=?"}},
        {"the compositor's own, no X window", {"-Desktop", "Doc"}, {}, {"Doc"}},
        {"the compositor's own, unsure", {"-Fixed", "Fixed"}, {"Fixed"}, {"Fixed=?"}},
        {"without a close button, shown by X", {"-Fixed"}, {"Fixed"}, {"Fixed=101"}},
        {"without a close button, an X dock", {"-Panel"}, {"-Panel"}, {}},
        {"a title that only starts alike", {"Doc 2", "Doc <x>"}, {"Doc"}, {"Doc 2", "Doc <x>"}},
        // The desktop names the client.
        {"a native window of a skipped X window's title", {"Doc@n"}, {"-Doc"}, {"Doc"}},
        {"a native window takes no X window's place",
         {"Doc@n", "Doc@x"},
         {"Doc"},
         {"Doc", "Doc=101"}},
        {"its X window named, title rewritten",
         {"Doc (on host)@x102"},
         {"Other", "Doc"},
         {"Doc (on host)=102"}},
        {"its X window named, not shown", {"Panel@x101"}, {"-Panel"}, {}},
        {"its X window named but not read", {"Doc@x105"}, {"Doc"}, {"Doc=?"}},
        {"an X client's of no X title", {"Doc (on host)@x"}, {"Doc"}, {"Doc (on host)=?"}},
        {"the compositor's own, native", {"-Desktop@n", "Doc@n"}, {"Desktop"}, {"Doc"}},
    };
    for (const auto& c : cases) {
        static DesktopWindows toplevels, windows, kept;
        static XwaylandTie ties[SWBLOCK_MAX_ENTRIES];
        Fill(&toplevels, c.toplevels, 1);
        Fill(&windows, c.windows, 101);
        ULONG tieCount = 99;
        ULONG n = TieToplevels(toplevels.windows, toplevels.count, windows.windows, windows.count,
                               kept.windows, ties, &tieCount);
        std::vector<std::string> seen;
        for (ULONG i = 0; i < n; ++i) {
            std::string entry = kept.windows[i].title;
            for (ULONG t = 0; t < tieCount; ++t)
                if (ties[t].toplevel == kept.windows[i].id)
                    entry += ties[t].window ? "=" + std::to_string(ties[t].window) : "=?";
            seen.push_back(entry);
        }
        EXPECT_EQ(seen, c.kept) << c.what;
    }
}

// KWin names each toplevel's process; the X server names each X client's and each X window's
// client's, and the window may name another (_NET_WM_PID, from a sandbox's own process numbers):
// a toplevel is native only when none is its process, and only while the server knows every X
// window's client.
TEST(XwaylandTie, AToplevelOfNoXClientsProcessIsNative) {
    constexpr uint32_t kWindowManager = 5;
    const struct {
        const char* what;
        std::vector<uint32_t> toplevels;                    // processes
        std::vector<std::pair<uint32_t, uint32_t>> windows; // server's, window's own
        std::vector<uint32_t> clients;                      // every X client's
        std::vector<bool> native;
    } cases[] = {
        {"no X window", {10, 11}, {}, {kWindowManager}, {true, true}},
        {"an X client's", {10, 20}, {{20, 20}}, {kWindowManager, 20}, {true, false}},
        {"named by the window only", {10, 7}, {{30, 7}}, {kWindowManager, 30}, {true, false}},
        {"a process unknown", {0, 10}, {{20, 0}}, {kWindowManager, 20}, {false, true}},
        {"an X client the server does not know", {10}, {{0, 0}}, {kWindowManager}, {false}},
        // The compositor lists an X window before the server's list holds it: that client is no
        // native one, and the compositor's close would kill it.
        {"an X client whose window is not listed yet",
         {10, 20},
         {},
         {kWindowManager, 20},
         {true, false}},
        {"the server names no client", {10}, {}, {}, {false}},
    };
    for (const auto& c : cases) {
        static DesktopWindow toplevels[SWBLOCK_MAX_ENTRIES], windows[SWBLOCK_MAX_ENTRIES];
        for (size_t i = 0; i < c.toplevels.size(); ++i) {
            toplevels[i] = DesktopWindow{};
            toplevels[i].pid = c.toplevels[i];
        }
        for (size_t j = 0; j < c.windows.size(); ++j) {
            windows[j] = DesktopWindow{};
            windows[j].pid = c.windows[j].first;
            windows[j].namedPid = c.windows[j].second;
        }
        MarkNativeByProcess(toplevels, static_cast<ULONG>(c.toplevels.size()), windows,
                            static_cast<ULONG>(c.windows.size()), c.clients.data(),
                            static_cast<ULONG>(c.clients.size()));
        std::vector<bool> native;
        for (size_t i = 0; i < c.toplevels.size(); ++i)
            native.push_back(toplevels[i].identity == kIdentityNative);
        EXPECT_EQ(native, c.native) << c.what;
    }
}

TEST(XwaylandTie, TheDisplaysClientsAreFoundByItsSocketPath) {
    char path[64];
    const struct {
        const char* display;
        const char* path; // null: not a local display
    } displays[] = {
        {":0", "/tmp/.X11-unix/X0"},
        {":12.1", "/tmp/.X11-unix/X12"},
        {"unix:3", "/tmp/.X11-unix/X3"},
        {"host:0", nullptr},
        {":", nullptr},
        {":1x", nullptr},
        {"", nullptr},
    };
    for (const auto& d : displays) {
        bool local = SocketPathOf(d.display, path, sizeof path);
        EXPECT_EQ(local, d.path != nullptr) << d.display;
        if (local && d.path) {
            EXPECT_STREQ(path, d.path) << d.display;
        }
    }
    EXPECT_FALSE(SocketPathOf(nullptr, path, sizeof path));

    const struct {
        const char* line;
        bool ofX;
        unsigned long display, inode;
        bool connected, listening;
    } lines[] = {
        {"000000002d991cd5: 00000003 00000000 00000000 0001 03 478682 @/tmp/.X11-unix/X1", true, 1,
         478682, true, false},
        {"0000000099bb1ce8: 00000003 00000000 00000000 0001 03 478690 /tmp/.X11-unix/X1", true, 1,
         478690, true, false},
        {"00000000b38bcca4: 00000002 00000000 00010000 0001 01 479411 @/tmp/.X11-unix/X12", true,
         12, 479411, false, true},
        // A connection queued on a listener that has not taken it yet.
        {"0000000081951c7e: 00000003 00000000 00000000 0001 02     0 @/tmp/.X11-unix/X12", true, 12,
         0, false, false},
        {"000000002d991cd5: 00000003 00000000 00000000 0001 03 478682 /home/u/tmp/.X11-unix/X1",
         false, 0, 0, false, false},
        {"000000002d991cd5: 00000003 00000000 00000000 0001 03 478682 /tmp/.X11-unix/X1x", false, 0,
         0, false, false},
        {"000000002d991cd5: 00000003 00000000 00000000 0001 03 478682 /tmp/.X11-unix/X", false, 0,
         0, false, false},
        {"000000002d991cd5: 00000003 00000000 00000000 0001 03 478682", false, 0, 0, false, false},
    };
    for (const auto& l : lines) {
        XSocket socket = {};
        ASSERT_EQ(XSocketOf(l.line, std::strlen(l.line), &socket), l.ofX) << l.line;
        if (!l.ofX)
            continue;
        EXPECT_EQ(socket.display, l.display) << l.line;
        EXPECT_EQ(socket.inode, l.inode) << l.line;
        EXPECT_EQ(socket.listening, l.listening) << l.line;
        EXPECT_EQ(socket.connected, l.connected) << l.line;
    }
}

// Xwayland's command line, as mutter, KWin and wlroots start it, names the display it serves and
// the authority file a client needs.
TEST(XwaylandTie, TheCompositorsXwaylandNamesItsDisplayAndAuthority) {
    const unsigned long displays[] = {1, 2};
    const struct {
        std::string arguments; // '|' stands for the NUL after each
        bool serves;
        unsigned long display;
        const char* auth;
    } cases[] = {
        {"Xwayland|:1|-rootless|-noreset|-auth|/run/user/1000/.mutter-Xwaylandauth.AB12|", true, 1,
         "/run/user/1000/.mutter-Xwaylandauth.AB12"},
        {"/usr/bin/Xwayland|-auth|/run/user/1000/xauth_x|-displayfd|9|:2|-rootless|", true, 2,
         "/run/user/1000/xauth_x"},
        {"Xwayland|:2|-rootless|-core|-listenfd|27|-wm|31|", true, 2, ""},
        {"Xwayland|:3|-rootless|", false, 0, ""},
        {"Xwayland|:1x|-rootless|", false, 0, ""},
        {"Xwayland|-auth|", false, 0, ""},
    };
    for (const auto& c : cases) {
        std::string arguments = c.arguments;
        for (char& ch : arguments)
            if (ch == '|')
                ch = '\0';
        unsigned long display = 0;
        char auth[64];
        EXPECT_EQ(XwaylandServes(arguments.c_str(), arguments.size(), displays, 2, &display, auth,
                                 sizeof auth),
                  c.serves)
            << c.arguments;
        if (c.serves) {
            EXPECT_EQ(display, c.display) << c.arguments;
            EXPECT_STREQ(auth, c.auth) << c.arguments;
        }
    }
    // Without displays to choose from (its clients are on another of its displays), whatever
    // display it names.
    unsigned long display = 0;
    char auth[64];
    const char own[] = "Xwayland\0:3\0-rootless\0", none[] = "Xwayland\0:1x\0";
    EXPECT_TRUE(XwaylandServes(own, sizeof own - 1, nullptr, 0, &display, auth, sizeof auth));
    EXPECT_EQ(display, 3u);
    EXPECT_FALSE(XwaylandServes(none, sizeof none - 1, nullptr, 0, &display, auth, sizeof auth));
}

} // namespace
