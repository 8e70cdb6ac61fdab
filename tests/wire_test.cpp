// The Wayland wire: requests as a compositor reads them, and events as a compositor may send
// them, over a socket pair whose other end the test plays.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/answer_bound.h"
#include "platform/wayland/wire.h"

void AnswerHeard() {}
bool AnswerBoundRanOut() {
    return false;
}

namespace {

struct Seen {
    uint32_t object, value, opcode, number;
    std::string text;
    bool null;
};
std::vector<Seen> seen;

// Reads each event as a number and a string, as the lists read theirs.
void Record(uint32_t object, uint32_t value, uint32_t opcode, WireArgs* args) {
    Seen event = {object, value, opcode, WireUint(args), "", false};
    const char* text = WireString(args);
    event.null = !text;
    event.text = text ? text : "";
    seen.push_back(event);
}

std::vector<uint32_t> Message(uint32_t object, uint32_t opcode, std::vector<uint32_t> words) {
    words.insert(words.begin(),
                 {object, static_cast<uint32_t>((words.size() + 2) * 4) << 16 | opcode});
    return words;
}

// A string as the wire lays it out: its length with the NUL, then its bytes padded to a word.
std::vector<uint32_t> Text(const char* text) {
    size_t length = std::strlen(text) + 1;
    std::vector<uint32_t> words(1 + (length + 3) / 4, 0);
    words[0] = static_cast<uint32_t>(length);
    std::memcpy(&words[1], text, length);
    return words;
}

std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Wire : public ::testing::Test {
  protected:
    int compositor = -1;

    void SetUp() override {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        compositor = ends[1];
        WireStart(ends[0], Record);
        seen.clear();
    }
    void TearDown() override {
        WireClose();
        if (compositor >= 0)
            close(compositor);
        compositor = -1;
    }

    std::vector<uint32_t> Received() {
        std::vector<uint32_t> words(4096);
        ssize_t n = read(compositor, words.data(), words.size() * 4);
        words.resize(n > 0 ? static_cast<size_t>(n) / 4 : 0);
        return words;
    }
    void Send(const std::vector<uint32_t>& words) {
        ASSERT_EQ(write(compositor, words.data(), words.size() * 4),
                  static_cast<ssize_t>(words.size() * 4));
    }
    size_t Dispatch(const std::vector<uint32_t>& words, size_t bytes) {
        return WireDispatchMessages(reinterpret_cast<const unsigned char*>(words.data()), bytes);
    }
};

TEST_F(Wire, RequestsAreLaidOutAsTheCompositorReadsThem) {
    uint32_t registry = WireGetRegistry(0);
    uint32_t manager = WireNewObject(7);
    WireBegin(registry, 0);
    WirePutUint(5);
    WirePutString("zwlr_foreign_toplevel_manager_v1"); // 33 bytes with its NUL: 3 of padding
    WirePutUint(3);
    WirePutUint(manager);
    WireEnd();
    ASSERT_TRUE(WireFlush());
    std::vector<uint32_t> expected =
        Join({Message(kWireDisplay, 1, {2}),
              Message(2, 0, Join({{5}, Text("zwlr_foreign_toplevel_manager_v1"), {3, 3}}))});
    EXPECT_EQ(Received(), expected);
}

// The events before the sync's answer are handed on, with the values their objects were given;
// the display's own and the answer are not.
TEST_F(Wire, RoundTripHandsOnEachEventUntilItsAnswer) {
    uint32_t window = WireNewObject(42);
    WireKeep(0xff000003, 9);
    uint32_t gone = WireNewObject(8);
    WireForget(gone);
    Send(Join({Message(window, 0, Join({{1}, Text("Text Editor - a")})),
               Message(0xff000003, 6, {2, 0}), // a null string
               Message(gone, 0, {3, 0}), Message(kWireDisplay, 1, {gone}),
               Message(4, 0, {0})})); // the sync's callback is the next new object: 4
    ASSERT_TRUE(WireRoundTrip());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].value, 42u);
    EXPECT_EQ(seen[0].text, "Text Editor - a");
    EXPECT_EQ(seen[1].object, 0xff000003u);
    EXPECT_EQ(seen[1].value, 9u);
    EXPECT_TRUE(seen[1].null);
    EXPECT_EQ(seen[2].value, 0u); // forgotten: its events come with no value
    EXPECT_EQ(Received(), Message(kWireDisplay, 0, {4}));
}

TEST_F(Wire, AnErrorOrAClosedSocketEndsTheRoundTrip) {
    Send(Message(kWireDisplay, 0, Join({{1, 0}, Text("invalid object")})));
    EXPECT_FALSE(WireRoundTrip());
    EXPECT_TRUE(WireBroken());
    TearDown();
    SetUp();
    close(compositor);
    compositor = -1;
    EXPECT_FALSE(WireRoundTrip());
}

// A message is handled only once it is whole; one that lies about its length, or whose string
// runs past it or lacks its NUL, breaks the connection before anything past it is read.
TEST_F(Wire, OnlyWholeAndWellFormedMessagesAreRead) {
    std::vector<uint32_t> title = Message(9, 0, Join({{1}, Text("abc")})); // 5 words
    EXPECT_EQ(Dispatch(title, 12), 0u);
    EXPECT_EQ(Dispatch(title, 20), 20u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "abc");

    std::vector<uint32_t> noNul = title;
    uint32_t abcd;
    std::memcpy(&abcd, "abcd", 4);
    noNul[3] = 4; // "abc" and one byte more, which is not a NUL
    noNul[4] = abcd;
    std::vector<uint32_t> pastTheEnd = title;
    pastTheEnd[3] = 200;
    std::vector<uint32_t> shortHeader = {9, 4u << 16};
    std::vector<uint32_t> unaligned = {9, 10u << 16, 0, 0};
    for (const auto& bad : {noNul, pastTheEnd, shortHeader, unaligned}) {
        TearDown();
        SetUp();
        std::vector<uint32_t> then = Join({bad, title});
        Dispatch(then, then.size() * 4);
        EXPECT_TRUE(WireBroken());
        EXPECT_TRUE(seen.empty() || seen[0].null); // the bad one's string is never read
        EXPECT_LE(seen.size(), 1u);
    }
}

} // namespace
