// libFuzzer target: the Wayland toplevel list under any sequence of compositor events:
// announcements (handles reused after a close included), titles of any bytes and length, `done`s,
// taskbar facts set and cleared, and closes for any id, in any order, with snapshots in between.
// Each snapshot is checked against a plain model: the live toplevels that have had a `done` and
// that the judge takes for tasks, in announcement order, each title a prefix of its latest
// committed one and within the field; ids name live toplevels only.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/judge.h"
#include "platform/wayland/toplevel_list.h"

namespace {

struct Model {
    void* handle;
    HWND id;
    bool live;
    bool done;
    ToplevelTaskFacts taskbar;
    std::string pending, title;
};

char handles[16];
DesktopWindows block;

void Check(bool holds) {
    if (!holds)
        std::abort();
}

void CheckSnapshot(const std::vector<Model>& model) {
    ULONG n = StoreToplevels(block.windows, SWBLOCK_MAX_ENTRIES);
    ULONG k = 0;
    for (const Model& m : model) {
        ToplevelShown task = ToplevelIsTask(m.taskbar);
        if (!m.live || !m.done || task == kToplevelNoTask || k == SWBLOCK_MAX_ENTRIES)
            continue;
        Check(k < n);
        const DesktopWindow& entry = block.windows[k++];
        Check(entry.id == m.id);
        Check(entry.shown == (task == kToplevelTask));
        size_t length = strnlen(entry.title, sizeof entry.title);
        Check(length < sizeof entry.title);
        Check(m.title.compare(0, length, entry.title, length) == 0);
        if (m.title.size() < sizeof entry.title)
            Check(length == m.title.size());
    }
    Check(k == n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<Model> model;
    HWND lastId = 0;
    while (input.remaining_bytes() > 0) {
        int event = input.ConsumeIntegralInRange(0, 5);
        if (event == 0) {
            void* handle = &handles[input.ConsumeIntegralInRange<size_t>(0, sizeof handles - 1)];
            HWND id = ToplevelAnnounced(handle);
            if (id == 0) // the list is full
                continue;
            Check(id > lastId);
            lastId = id;
            model.push_back({handle, id, true, false, {}, "", ""});
            continue;
        }
        if (event == 4) {
            CheckSnapshot(model);
            continue;
        }
        // An id the list gave, live or closed, or any other.
        HWND id = input.ConsumeIntegral<HWND>();
        Model* target = nullptr;
        if (!model.empty() && input.ConsumeBool()) {
            target = &model[input.ConsumeIntegralInRange<size_t>(0, model.size() - 1)];
            id = target->id;
        } else {
            for (Model& m : model)
                if (m.id == id)
                    target = &m;
        }
        if (target && !target->live)
            target = nullptr;
        if (event == 1) {
            std::string title = input.ConsumeRandomLengthString(200);
            ToplevelTitle(id, title.c_str());
            if (target)
                target->pending = title.c_str(); // a title ends at its NUL
        } else if (event == 2) {
            ToplevelDone(id);
            if (target)
                target->title = target->pending, target->done = true;
        } else if (event == 3) {
            ToplevelClosed(id);
            if (target)
                target->live = false;
        } else {
            int fact = input.ConsumeIntegralInRange(0, 2);
            bool holds = input.ConsumeBool();
            (fact == 0   ? ToplevelSkipsTaskbar
             : fact == 1 ? ToplevelUncloseable
                         : ToplevelHasParent)(id, holds);
            if (target)
                (fact == 0   ? target->taskbar.skipsTaskbar
                 : fact == 1 ? target->taskbar.uncloseable
                             : target->taskbar.hasParent) = holds;
        }
        Check(ToplevelHandle(id) == (target && target->live ? target->handle : nullptr));
        Check(ToplevelSettled(id) == (target && target->live && target->done));
    }
    CheckSnapshot(model);
    ForgetToplevels();
    return 0;
}
