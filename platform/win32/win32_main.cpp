// Entry point on Windows: the arguments come from the wide command line as UTF-8, so that a
// search for any title works, and the output goes out as UTF-8 bytes with plain line feeds, the
// same lines as on Linux, or to a console as its own characters.
#include <cstdlib>

#include "app/appquit.h"
#include "platform/win32/win32_calls.h"

int wmain(int argc, wchar_t** wide) {
    BinaryOutput();
    char** argv = Utf8Arguments(argc, wide);
    std::exit(argv ? RunAppquit(argc, argv) : kStatusUsage);
}
