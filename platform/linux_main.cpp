// Entry point: the status of the run becomes the process's, through exit() so that buffered
// output is flushed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/appquit.h"

int main(int argc, char** argv) {
    // A descriptor closed by the caller would be taken by the display connection, and the lines
    // written into it; a reader that went away would end the run between two requests.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); // the lowest free: fd itself
    signal(SIGPIPE, SIG_IGN);
    std::exit(RunAppquit(argc, argv));
}
