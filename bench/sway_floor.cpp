// sway_floor: the least a window search by title can do on sway through its IPC, for comparison:
// learns the compositor from the Wayland socket (as appquit must, to take only its IPC), asks
// for the layout tree, and exits 0 when a view's "name" contains the argument, 2 otherwise. With
// --quit it then writes a kill command for each such view (its container's id is the nearest
// "id" before its name), all in one write, and reads their replies as they come.
// Written without the C++ library, like appquit, so that both start alike.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int ConnectTo(const char* path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Transfer(int fd, void* data, size_t length, bool sending) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        ssize_t n = sending ? write(fd, p, length) : read(fd, p, length);
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Lays out one message to sway at `at`; its size.
size_t Put(char* at, uint32_t type, const char* payload, uint32_t length) {
    uint32_t fields[2] = {length, type};
    std::memcpy(at, "i3-ipc", 6);
    std::memcpy(at + 6, fields, sizeof fields);
    std::memcpy(at + 14, payload, length);
    return 14 + length;
}

bool Send(int fd, uint32_t type, const char* payload) {
    char message[64];
    size_t length = Put(message, type, payload, static_cast<uint32_t>(std::strlen(payload)));
    return Transfer(fd, message, length, true);
}

// Reads one reply; its text, to be freed, or null.
char* Receive(int fd) {
    char header[14];
    uint32_t fields[2];
    if (!Transfer(fd, header, sizeof header, false))
        return nullptr;
    std::memcpy(fields, header + 6, sizeof fields);
    char* text = static_cast<char*>(std::malloc(fields[0] + 1));
    if (!text || !Transfer(fd, text, fields[0], false))
        return nullptr;
    text[fields[0]] = '\0';
    return text;
}

int main(int argc, char** argv) {
    bool quit = argc == 3 && !std::strcmp(argv[1], "--quit");
    if (quit)
        ++argv;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (argc < 2 || !wayland || wayland[0] != '/')
        return 3;
    int display = ConnectTo(wayland);
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (display < 0 || getsockopt(display, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return 3;
    char path[512];
    struct stat process;
    std::snprintf(path, sizeof path, "/proc/%d", peer.pid);
    if (stat(path, &process) != 0)
        return 3;
    int length = static_cast<int>(std::strrchr(wayland, '/') - wayland);
    std::snprintf(path, sizeof path, "%.*s/sway-ipc.%u.%d.sock", length, wayland,
                  static_cast<unsigned>(process.st_uid), peer.pid);
    int ipc = ConnectTo(path);
    char* tree = ipc < 0 || !Send(ipc, 4, "") ? nullptr : Receive(ipc); // GET_TREE
    if (!tree)
        return 3;
    size_t needle = std::strlen(argv[1]);
    static char kills[1 << 16];
    size_t killsLength = 0;
    int found = 0;
    for (char* name = tree; (name = std::strstr(name, "\"name\": \"")) != nullptr;) {
        char* title = name + 9;
        char* end = std::strchr(title, '"');
        if (!end)
            break;
        bool match = false;
        for (char* p = title; p + needle <= end && !match; ++p)
            match = !std::memcmp(p, argv[1], needle);
        if (match && quit) {
            char* id = name;
            while (id > tree && std::strncmp(id, "\"id\": ", 6))
                --id;
            char command[32]; // RUN_COMMAND
            int length =
                std::snprintf(command, sizeof command, "[con_id=%ld] kill", std::atol(id + 6));
            if (killsLength + 14 + length > sizeof kills) {
                Transfer(ipc, kills, killsLength, true);
                killsLength = 0;
            }
            killsLength += Put(kills + killsLength, 0, command, static_cast<uint32_t>(length));
        }
        found += match;
        name = end;
    }
    Transfer(ipc, kills, killsLength, true);
    // The replies, read as they come, as many at a time as sway has sent.
    size_t replies = 0, have = 0;
    static char in[1 << 16];
    while (quit && replies < static_cast<size_t>(found)) {
        ssize_t n = read(ipc, in + have, sizeof in - have);
        if (n <= 0)
            return 3;
        have += static_cast<size_t>(n);
        size_t at = 0;
        uint32_t length;
        while (have - at >= 14) {
            std::memcpy(&length, in + at + 6, 4);
            if (have - at - 14 < length)
                break;
            at += 14 + length;
            ++replies;
        }
        std::memmove(in, in + at, have - at);
        have -= at;
    }
    return found ? 0 : 2;
}
