// Entry point: the status of the run becomes the process's, through exit() so that buffered
// output is flushed.
#include <cstdlib>

#include "app/appquit.h"

int main(int argc, char** argv) {
    std::exit(RunAppquit(argc, argv));
}
