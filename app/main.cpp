// Entry point: the status of the run becomes the process's, through exit() so that buffered
// output is flushed.
#include <cstdio>
#include <cstdlib>

#include "app/appquit.h"

int main(int argc, char** argv) {
    // Each line reaches a file or pipe as it is printed: a run stopped by a signal during its
    // wait still leaves the lines naming the windows it asked.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::exit(RunAppquit(argc, argv));
}
