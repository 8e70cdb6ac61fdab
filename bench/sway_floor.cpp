// sway_floor: the least a window search by title can do on sway through its IPC, for comparison:
// learns the compositor from the Wayland socket (as appquit must, to take only its IPC), asks
// for the layout tree, and exits 0 when a view's "name" contains the argument, 2 otherwise.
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

int main(int argc, char** argv) {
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
    char header[14] = "i3-ipc";
    uint32_t fields[2] = {0, 4}; // no payload, GET_TREE
    std::memcpy(header + 6, fields, sizeof fields);
    if (ipc < 0 || !Transfer(ipc, header, sizeof header, true) ||
        !Transfer(ipc, header, sizeof header, false))
        return 3;
    std::memcpy(fields, header + 6, sizeof fields);
    char* tree = static_cast<char*>(std::malloc(fields[0] + 1));
    if (!tree || !Transfer(ipc, tree, fields[0], false))
        return 3;
    tree[fields[0]] = '\0';
    size_t needle = std::strlen(argv[1]);
    for (char* name = tree; (name = std::strstr(name, "\"name\": \"")) != nullptr;) {
        name += 9;
        char* end = std::strchr(name, '"');
        if (!end)
            break;
        for (char* p = name; p + needle <= end; ++p)
            if (!std::memcmp(p, argv[1], needle))
                return 0;
        name = end;
    }
    return 2;
}
