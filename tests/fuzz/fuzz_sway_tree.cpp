// libFuzzer target: sway's layout tree, window events and command replies of any bytes. Whatever
// the text, the reader stays within it and the view list, stores no more views than it has room
// for, and each view it keeps has a container id and a terminated title that fits the field.
#include <cstdlib>
#include <cstring>

#include "platform/desktop.h"
#include "platform/sway/tree.h"

namespace {

SwayView views[16];

void Check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t count = 99;
    ReadSwayViews(text, size, views, 16, &count);
    Check(count <= 16);
    for (size_t i = 0; i < count; ++i) {
        Check(views[i].con != 0);
        Check(std::memchr(views[i].title, '\0', sizeof views[i].title) != nullptr);
        Check(views[i].identity == kIdentityX || views[i].xWindow == 0);
    }
    char change[8];
    SwayView view;
    if (ReadSwayWindowEvent(text, size, change, sizeof change, &view))
        Check(view.con != 0);
    Check(std::memchr(change, '\0', sizeof change) != nullptr);
    bool succeeded[4];
    count = 99;
    ReadSwayCommandResults(text, size, succeeded, 4, &count);
    Check(count <= 4);
    return 0;
}
