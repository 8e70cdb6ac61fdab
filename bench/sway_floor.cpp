// sway_floor: the least a window search by title can do on sway through its IPC, for comparison:
// learns the compositor from the Wayland socket (as appquit must, to take only its IPC), asks
// for the layout tree, and exits 0 when a view's "name" contains the argument, 2 otherwise. With
// --quit it then writes a kill command for each such view (its container's id is the nearest
// "id" before its name) and reads their replies.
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

// Writes one message to sway.
bool Send(int fd, uint32_t type, const char* payload) {
    char header[14] = "i3-ipc";
    uint32_t fields[2] = {static_cast<uint32_t>(std::strlen(payload)), type};
    std::memcpy(header + 6, fields, sizeof fields);
    return Transfer(fd, header, sizeof header, true) &&
           Transfer(fd, const_cast<char*>(payload), fields[0], true);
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
            char command[48];
            std::snprintf(command, sizeof command, "[con_id=%ld] kill", std::atol(id + 6));
            Send(ipc, 0, command); // RUN_COMMAND
        }
        found += match;
        name = end;
    }
    for (int i = 0; quit && i < found; ++i)
        std::free(Receive(ipc));
    return found ? 0 : 2;
}
