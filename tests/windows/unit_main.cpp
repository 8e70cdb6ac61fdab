// The unit tests on Windows: stdout in binary mode, as appquit.exe sets it, so that the captured
// lines end in a line feed alone, as on Linux.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
