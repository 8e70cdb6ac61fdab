// The desktop operations on GNOME Shell, whose compositor lists windows to no client: the shell
// extension in extension/ lists them and closes them for us over the session bus. A snapshot is
// one call, a quit request one more; save has no request there.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/answer_bound.h"
#include "platform/desktop.h"
#include "platform/gnome/sd_bus_calls.h"
#include "platform/judge.h"
#include "platform/processes.h"
#include "platform/run_hosts.h"
#include "platform/title_field.h"

namespace {

constexpr const char* kName = "io.github.appquit.WindowList";
constexpr const char* kPath = "/io/github/appquit/WindowList";
constexpr const char* kInterface = "io.github.appquit.WindowList";
// The extension's list: each window's id, title, process, whether a taskbar shows it, whether
// it is an X client's and its X window.
constexpr const char* kList = "ListWithClients";
constexpr const char* kWindow = "(usubuu)";
// GJS may drop a method call while its garbage collector sweeps. A call left unanswered this
// long is sent again, until the operation's answer bound gives up on the shell: long enough that
// a busy shell's late answer is rarely taken for a dropped call, which would send a close request
// twice.
constexpr uint64_t kCallTimeoutUs = 2000 * 1000;
static_assert(kCallTimeoutUs / 1000 < kAnswerBoundMs, "a dropped call is retried in time");

// What the run's connection to the session bus knows, all of it let go with the connection.
struct Connection {
    sd_bus* bus;
    // The unique name of the extension's connection. Calls go to it, not to the well-known name,
    // so that a shell that restarted reads as gone, with every window it had.
    char owner[256];
    uint32_t shellProcess; // GNOME Shell's, whose Xwayland may hold some of the windows
    bool broken;
    // The extension went (its user disabled it), or refused the run, while GNOME Shell stayed.
    // The shell's windows did not go, so the run counts them as still there, as when a desktop
    // stops answering; a shell that is on its way out goes from the bus a moment later, and its
    // windows with it.
    bool extensionLeft;
    RunHosts hosts;
    // The list that connecting asked for, kept for the first snapshot.
    sd_bus_message* firstList;
    // The extension's word that a window closed: asked for once a wait needs it; heard since the
    // wait began that the last of the windows whose titles held what the run looks for at the
    // last list went (in order, by id; any window when the run did not say).
    bool subscribed, heardClose;
    WatchedWindows matching;
};
Connection connection;

// The reply to a method call, or null once the bus, the shell or the extension failed it.
template <typename... Args>
sd_bus_message* Call(const char* destination, const char* path, const char* interface,
                     const char* member, const char* types, Args... args) {
    while (!connection.broken) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int result = sdBus.call_method(connection.bus, destination, path, interface, member, &error,
                                       &reply, types, args...);
        sdBus.error_free(&error);
        if (result >= 0)
            return reply;
        connection.broken = result != -ETIMEDOUT;
    }
    return nullptr;
}

// A call to the extension. After one that failed, or once it went, each call asks instead
// whether the shell is still there.
template <typename... Args>
sd_bus_message* CallExtension(const char* member, const char* types, Args... args) {
    sd_bus_message* reply = Call(connection.owner, kPath, kInterface, member, types, args...);
    if (reply)
        return reply;
    connection.broken = false;
    sd_bus_message* shell = Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner", "s", "org.gnome.Shell");
    int there = 0;
    if (shell && sdBus.message_read(shell, "b", &there) <= 0)
        there = 0;
    if (shell)
        sdBus.message_unref(shell);
    connection.extensionLeft = there != 0;
    connection.broken = true;
    return nullptr;
}

bool StoppedAnswering() {
    return connection.extensionLeft;
}

void Disconnect() {
    WatchConnection(-1);
    if (connection.firstList)
        sdBus.message_unref(connection.firstList);
    if (connection.bus)
        sdBus.flush_close_unref(connection.bus);
    connection = {};
}

// What the bus says of a name, asked without waiting for the answer: it comes with the list's.
struct NameFacts {
    uint32_t pid;
    char owner[256];
    bool answered;
};

int OnPid(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* facts = static_cast<NameFacts*>(data);
    facts->answered = true;
    if (sdBus.message_is_method_error(reply, nullptr) <= 0)
        sdBus.message_read(reply, "u", &facts->pid);
    return 0;
}

int OnOwner(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* facts = static_cast<NameFacts*>(data);
    const char* owner = "";
    if (sdBus.message_is_method_error(reply, nullptr) <= 0)
        sdBus.message_read(reply, "s", &owner);
    std::snprintf(facts->owner, sizeof facts->owner, "%s", owner);
    return 0;
}

bool Ask(const char* member, const char* name, sd_bus_message_handler_t answer, NameFacts* facts) {
    return sdBus.call_method_async(connection.bus, nullptr, "org.freedesktop.DBus",
                                   "/org/freedesktop/DBus", "org.freedesktop.DBus", member, answer,
                                   facts, "s", name) >= 0;
}

// Any process of the session may take the extension's name while the extension does not hold
// it (disabled, say), and list windows that do not exist; and GNOME Shell lets org.gnome.Shell be
// replaced. The list is taken only from a name held by the compositor itself, the process at the
// other end of the session's Wayland socket, and from the connection that held it when the bus
// answered. Only a run without WAYLAND_DISPLAY (GNOME Shell asked for by name outside Wayland)
// has no compositor to ask, and takes the holder of org.gnome.Shell for the shell.
uint32_t ShellProcess(const NameFacts& shell) {
    if (!std::getenv("WAYLAND_DISPLAY"))
        return shell.pid;
    return SessionCompositor();
}

bool HeldByTheShell(const char* sender, const NameFacts& extension, uint32_t shell) {
    if (extension.pid != 0 && extension.pid == shell && !std::strcmp(sender, extension.owner))
        return true;
    std::fprintf(stderr,
                 "appquit: %s is held by process %u, not by GNOME Shell (process %u): its list "
                 "is not taken, see appquit(1)\n",
                 kName, extension.pid, shell);
    return false;
}

// The first list, asked without waiting beside the bus's questions: sd-bus sends such a call at
// once, where a call that waits for its answer first waits for the bus to welcome the connection,
// a round trip of its own.
struct FirstList {
    sd_bus_message* reply;
    bool dropped; // left unanswered for its timeout
    bool answered;
};

int OnFirstList(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* list = static_cast<FirstList*>(data);
    list->answered = true;
    if (sdBus.message_is_method_error(reply, nullptr) <= 0) {
        list->reply = sdBus.message_ref(reply);
        return 0;
    }
    list->dropped = sdBus.message_get_errno(reply) == ETIMEDOUT;
    return 0;
}

// Connected when the extension answers a first list on the session bus, from inside GNOME
// Shell; its reply names the extension's connection, where later calls go. Who holds the name
// is asked in the same round trip.
bool Connect() {
    if (!LoadSdBus())
        return false;
    if (sdBus.open_user(&connection.bus) < 0) {
        connection.bus = nullptr;
        Disconnect();
        return false;
    }
    WatchConnection(sdBus.get_fd(connection.bus));
    // The bus answers its own questions, never GJS: they time out only with the bound itself,
    // where the list has the short timeout of a call GJS may drop.
    sdBus.set_method_call_timeout(connection.bus, uint64_t{kAnswerBoundMs} * 1000);
    NameFacts extension = {}, shell = {};
    FirstList list = {};
    bool asked = Ask("GetNameOwner", kName, OnOwner, &extension) &&
                 Ask("GetConnectionUnixProcessID", kName, OnPid, &extension) &&
                 Ask("GetConnectionUnixProcessID", "org.gnome.Shell", OnPid, &shell);
    sdBus.set_method_call_timeout(connection.bus, kCallTimeoutUs);
    asked = asked && sdBus.call_method_async(connection.bus, nullptr, kName, kPath, kInterface,
                                             kList, OnFirstList, &list, "") >= 0;
    // sd-bus's process returns 0 also after the callback of a call that timed out: what is
    // answered is looked at again before waiting.
    auto answered = [&] { return list.answered && extension.answered && shell.answered; };
    while (asked && !answered()) {
        int processed = sdBus.process(connection.bus, nullptr);
        if (processed < 0 ||
            (processed == 0 && !answered() && sdBus.wait(connection.bus, UINT64_MAX) < 0))
            break;
    }
    connection.firstList = list.reply;
    // GJS dropped it: it is sent again, as every call is.
    if (list.dropped)
        connection.firstList = Call(kName, kPath, kInterface, kList, "");
    const char* sender =
        connection.firstList ? sdBus.message_get_sender(connection.firstList) : nullptr;
    uint32_t shellPid = shell.answered ? ShellProcess(shell) : 0;
    if (sender && extension.answered && shell.answered &&
        HeldByTheShell(sender, extension, shellPid)) {
        std::snprintf(connection.owner, sizeof connection.owner, "%s", sender);
        connection.shellProcess = shellPid;
    }
    if (!connection.owner[0]) {
        Disconnect();
        return false;
    }
    FindRunHosts(&connection.hosts, connection.shellProcess);
    return true;
}

// The extension lists every window with whether a taskbar shows it, oldest first, and its client.
ULONG Snapshot(DesktopWindow* windows, ULONG capacity) {
    sd_bus_message* reply = connection.firstList ? connection.firstList : CallExtension(kList, "");
    connection.firstList = nullptr;
    if (!reply)
        return 0;
    ULONG stored = 0;
    if (sdBus.message_enter_container(reply, 'a', kWindow) > 0) {
        uint32_t id, pid, x, xWindow;
        const char* title;
        int taskbar;
        while (stored < capacity &&
               sdBus.message_read(reply, kWindow, &id, &title, &pid, &taskbar, &x, &xWindow) > 0) {
            if (!taskbar || id == 0)
                continue;
            DesktopWindow& window = windows[stored++];
            window = DesktopWindow{};
            window.id = id;
            window.identity = x ? kIdentityX : kIdentityNative;
            window.xWindow = xWindow;
            window.pid = pid;
            window.shown = true;
            window.host = ProcessRunHost(pid, connection.hosts);
            StoreUtf8Title(title, std::strlen(title), window.title, sizeof window.title);
        }
    }
    sdBus.message_unref(reply);
    StartWatch(&connection.matching);
    for (ULONG i = 0; i < stored; ++i)
        WatchIfMatching(&connection.matching, windows[i].id, windows[i].title);
    return stored;
}

ULONG Post(HWND hwnd, DesktopRequest request) {
    if (request == kRequestSave)
        return ERR_NOT_ACCEPTED;
    sd_bus_message* reply = CallExtension("Close", "u", uint32_t{hwnd});
    if (!reply)
        return ERR_NOT_CONNECTED;
    int found = 0;
    bool read = sdBus.message_read(reply, "b", &found) > 0;
    sdBus.message_unref(reply);
    if (!read)
        return ERR_PROTOCOL;
    return found ? 0 : ERR_INVALID_HWND;
}

// A close of the pass, answered or not yet.
struct CloseAnswer {
    ULONG* code;
    bool answered;
    bool failed;
};
CloseAnswer closeAnswers[kMaxPassRequests];
ULONG closesPending;
ULONG lastAnswered; // the latest close of the pass answered, 1 past its index; 0 before any

int OnClosed(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* answer = static_cast<CloseAnswer*>(data);
    int found = 0;
    answer->answered = true;
    --closesPending;
    ULONG index = static_cast<ULONG>(answer - closeAnswers);
    lastAnswered = index + 1 > lastAnswered ? index + 1 : lastAnswered;
    AnswerHeard();
    if (sdBus.message_is_method_error(reply, nullptr) > 0)
        answer->failed = true;
    else if (sdBus.message_read(reply, "b", &found) <= 0)
        *answer->code = ERR_PROTOCOL;
    else
        *answer->code = found ? 0 : ERR_INVALID_HWND;
    return 0;
}

// Whether every close still unanswered was sent before one that was answered: the shell answers
// in turn, so those were dropped.
bool OnlyDroppedPending(ULONG count) {
    for (ULONG i = lastAnswered; i < count; ++i)
        if (!closeAnswers[i].answered)
            return false;
    return true;
}

// The closes of a pass as calls sent one after the other before any answer is read: the shell
// answers them in turn, and the bound starts again with each answer. A call that GJS dropped
// (one left behind by a later answer, for a call timeout) or that failed is made again alone, as
// every call is made when only one is asked.
void PostAll(const PostRequest* requests, ULONG count, ULONG* codes) {
    CloseAnswer* answers = closeAnswers;
    closesPending = lastAnswered = 0;
    // Calls wait in the shell's queue behind each other: the bound, not the call, gives up.
    sdBus.set_method_call_timeout(connection.bus, uint64_t{60} * 1000 * 1000);
    for (ULONG i = 0; i < count; ++i) {
        answers[i] = {&codes[i], true, false};
        if (requests[i].request == kRequestSave) {
            codes[i] = ERR_NOT_ACCEPTED;
            continue;
        }
        answers[i].answered =
            connection.broken ||
            sdBus.call_method_async(connection.bus, nullptr, connection.owner, kPath, kInterface,
                                    "Close", OnClosed, &answers[i], "u",
                                    uint32_t{requests[i].hwnd}) < 0;
        answers[i].failed = answers[i].answered;
        closesPending += !answers[i].answered;
    }
    while (closesPending > 0) {
        int processed = sdBus.process(connection.bus, nullptr);
        if (processed > 0)
            continue;
        int woken = processed < 0 ? -1 : sdBus.wait(connection.bus, kCallTimeoutUs);
        if (woken < 0 || (woken == 0 && OnlyDroppedPending(count)))
            break;
    }
    sdBus.set_method_call_timeout(connection.bus, kCallTimeoutUs);
    for (ULONG i = 0; i < count && !AnswerBoundRanOut(); ++i)
        if (!answers[i].answered || answers[i].failed)
            codes[i] = Post(requests[i].hwnd, requests[i].request);
}

// GNOME Shell's word on one of our extensions: its state, as the shell numbers them (0: the
// shell does not know it), and the error it failed with.
struct ExtensionInfo {
    const char* uuid;
    int state;
    char error[200];
};

enum ExtensionState { kUnknown = 0, kEnabled = 1, kDisabled = 2, kError = 3, kOutOfDate = 4 };

void AskShellAbout(ExtensionInfo* info) {
    sd_bus_message* reply = Call("org.gnome.Shell", "/org/gnome/Shell",
                                 "org.gnome.Shell.Extensions", "GetExtensionInfo", "s", info->uuid);
    connection.broken = false;
    if (!reply)
        return;
    if (sdBus.message_enter_container(reply, 'a', "{sv}") > 0) {
        while (sdBus.message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = "";
            double state = 0;
            const char* error = "";
            sdBus.message_read(reply, "s", &key);
            if (!std::strcmp(key, "state") && sdBus.message_read(reply, "v", "d", &state) > 0)
                info->state = static_cast<int>(state);
            else if (!std::strcmp(key, "error") && sdBus.message_read(reply, "v", "s", &error) > 0)
                std::snprintf(info->error, sizeof info->error, "%s", error);
            else
                sdBus.message_skip(reply, "v");
            sdBus.message_exit_container(reply);
        }
    }
    sdBus.message_unref(reply);
}

// Which of the two says most: one the shell runs, then one it failed to load, then one it would
// load once enabled (disabled, or on its way in or out), then one it finds out of date.
int Rank(int state) {
    switch (state) {
    case kEnabled:
        return 4;
    case kError:
        return 3;
    case kOutOfDate:
        return 1;
    case kUnknown:
        return 0;
    default:
        return 2;
    }
}

uint32_t Shell() {
    return connection.shellProcess;
}

int OnWindowClosed(sd_bus_message* signal, void*, sd_bus_error*) {
    uint32_t id = 0;
    bool read = sdBus.message_read(signal, "u", &id) > 0;
    connection.heardClose = connection.heardClose || !read || WatchedWent(&connection.matching, id);
    return 0;
}

// The extension says when a window closes; one older than the signal says nothing, and the wait
// sleeps its whole interval. Asked from the extension's own connection only, when the first wait
// needs it: a window that closed before is seen by the look that follows at once.
ULONG AwaitChange(ULONG msec) {
    if (!connection.subscribed && connection.bus && !connection.broken && connection.owner[0]) {
        connection.subscribed = true;
        if (sdBus.match_signal_async(connection.bus, nullptr, connection.owner, kPath, kInterface,
                                     "WindowClosed", OnWindowClosed, nullptr, nullptr) >= 0)
            return msec;
    }
    connection.heardClose = false;
    unsigned long left = msec;
    while (connection.bus && !connection.broken && left > 0) {
        int processed = sdBus.process(connection.bus, nullptr);
        if (processed < 0)
            break;
        if (connection.heardClose)
            return static_cast<ULONG>(left);
        if (processed == 0)
            left = AwaitReadable(sdBus.get_fd(connection.bus), left);
    }
    DosSleep(static_cast<ULONG>(left));
    return 0;
}

} // namespace

void TellAboutTheExtension() {
    ExtensionInfo infos[] = {{"appquit@appquit.github.io", 0, ""},
                             {"appquit-legacy@appquit.github.io", 0, ""}};
    if (LoadSdBus() && sdBus.open_user(&connection.bus) >= 0) {
        WatchConnection(sdBus.get_fd(connection.bus));
        sdBus.set_method_call_timeout(connection.bus, kCallTimeoutUs);
        for (ExtensionInfo& info : infos)
            AskShellAbout(&info);
    } else {
        connection.bus = nullptr;
    }
    Disconnect();
    const ExtensionInfo& info = Rank(infos[1].state) > Rank(infos[0].state) ? infos[1] : infos[0];
    const char* lead = "appquit: GNOME Shell lists windows only through appquit's extension";
    switch (info.state) {
    case kEnabled:
        std::fprintf(stderr, "%s, and %s is enabled but did not answer this run, see appquit(1)\n",
                     lead, info.uuid);
        break;
    case kError:
        std::fprintf(stderr, "%s, and the shell failed to load %s: %s, see appquit(1)\n", lead,
                     info.uuid, info.error);
        break;
    case kOutOfDate:
        std::fprintf(stderr,
                     "%s, and this GNOME Shell finds %s out of date: install an appquit "
                     "made for this version of GNOME, see appquit(1)\n",
                     lead, info.uuid);
        break;
    case kUnknown:
        std::fprintf(stderr,
                     "%s, which this shell has not loaded: install it (the package or make "
                     "install), log out and in, then run gnome-extensions enable "
                     "appquit@appquit.github.io (before GNOME 45: "
                     "appquit-legacy@appquit.github.io), see appquit(1)\n",
                     lead);
        break;
    default:
        std::fprintf(stderr,
                     "%s, and %s is disabled: run gnome-extensions enable %s, see "
                     "appquit(1)\n",
                     lead, info.uuid, info.uuid);
    }
}

const Desktop gnomeDesktop = {Connect,          Snapshot, PostAll,    Disconnect,
                              StoppedAnswering, Shell,    AwaitChange};
