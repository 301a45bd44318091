#include "pty/batcher.hpp"

#include "json/byte_array_write.hpp"
#include "pty_support.hpp"

using namespace ulvaro;
using namespace std::chrono_literals;
using pty::Bytes;
using pty::Chunk;
using pty::OutputBatcher;
using test::CollectingChannel;
using test::eventually;
using test::PtyApp;

TEST(OutputMessage, IsACompactArrayOfByteValues) {
    const std::uint8_t esc[] = {27, 91, 72};
    EXPECT_EQ(json::byte_array(esc, 3), "[27,91,72]");
    EXPECT_EQ(json::byte_array(nullptr, 0), "[]");
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    auto v = json::parse(json::byte_array(all.data(), all.size()));
    ASSERT_TRUE(v && v->is_array());
    ASSERT_EQ(v->items.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(v->items[static_cast<std::size_t>(i)].uint_value, static_cast<std::uint64_t>(i));
    std::string prefixed = "x";
    json::append_byte_array(prefixed, esc, 1);
    EXPECT_EQ(prefixed, "x[27]");
}

// The due batch as bytes, then sent at `now`.
Bytes take(OutputBatcher& b, pty::Clock::time_point now) {
    Bytes out(b.batch().begin(), b.batch().end());
    b.sent(now);
    return out;
}

TEST(OutputBatcher, BigChunkJoinsTheWaitingBytes) {
    auto t0 = pty::Clock::time_point{} + 1h;
    OutputBatcher b(t0);
    EXPECT_FALSE(b.on_chunk(Bytes(32767, 'a'), t0 + 1ms));
    ASSERT_TRUE(b.on_chunk(Bytes(65536, 'b'), t0 + 2ms));
    EXPECT_EQ(take(b, t0 + 2ms).size(), 98303u);  // one message; a chunk is never split
    EXPECT_EQ(b.pending(), 0u);
    EXPECT_EQ(b.deadline(), t0 + 2ms + 16ms);
}

TEST(OutputBatcher, WindowAndThreshold) {
    auto t0 = pty::Clock::time_point{} + 1h;
    OutputBatcher b(t0);
    EXPECT_EQ(b.deadline(), t0 + 16ms);
    // Ten bytes, then silence: they go when the window runs out.
    EXPECT_FALSE(b.on_chunk(Bytes(10, 'x'), t0 + 1ms));
    ASSERT_TRUE(b.on_timeout(t0 + 16ms));
    EXPECT_EQ(take(b, t0 + 16ms), Bytes(10, 'x'));
    // A quiet window sends nothing but moves the mark.
    EXPECT_FALSE(b.on_timeout(t0 + 32ms));
    EXPECT_EQ(b.deadline(), t0 + 48ms);
    // Exactly the threshold goes at once.
    EXPECT_FALSE(b.on_chunk(Bytes(32767, 'y'), t0 + 33ms));
    ASSERT_TRUE(b.on_chunk(Bytes(1, 'z'), t0 + 33ms));
    EXPECT_EQ(take(b, t0 + 33ms).size(), 32768u);
    // A chunk that comes after the window has run out is sent with it.
    ASSERT_TRUE(b.on_chunk(Bytes(3, 'w'), t0 + 33ms + 16ms));
    EXPECT_EQ(take(b, t0 + 33ms + 16ms), Bytes(3, 'w'));
    // An empty chunk alone is never due.
    EXPECT_FALSE(b.on_chunk(Bytes(), t0 + 80ms));
    // The last batch at end of stream, and nothing when empty.
    EXPECT_FALSE(b.on_chunk(Bytes(5, 'v'), t0 + 50ms));
    EXPECT_TRUE(b.on_end());
    EXPECT_EQ(b.batch().size(), 5u);
    OutputBatcher empty(t0);
    EXPECT_FALSE(empty.on_end());
}

// A thread that slept through quiet windows keeps their cadence: output
// after a pause goes at the end of the window it came in, as if each quiet
// window's timeout had moved the mark.
TEST(OutputBatcher, AQuietSpellKeepsTheWindowsCadence) {
    auto t0 = pty::Clock::time_point{} + 1h;
    OutputBatcher b(t0);
    b.on_quiet(t0 + 5ms);  // within the first window: nothing moves
    EXPECT_EQ(b.deadline(), t0 + 16ms);
    b.on_quiet(t0 + 16ms * 6 + 5ms);
    EXPECT_EQ(b.deadline(), t0 + 16ms * 7);
    EXPECT_FALSE(b.on_chunk(Bytes(4, 'q'), t0 + 16ms * 6 + 5ms));
    ASSERT_TRUE(b.on_timeout(t0 + 16ms * 7));
    EXPECT_EQ(take(b, t0 + 16ms * 7), Bytes(4, 'q'));
    b.on_quiet(t0 + 16ms * 8);  // exactly a window later: a new window starts then
    EXPECT_EQ(b.deadline(), t0 + 16ms * 9);
}

TEST(OutputBatcher, ThreadFlushesTheLastBatchAndStopsOnAGoneChannel) {
    auto [tx, rx] = pty::make_channel<Chunk>(pty::kChunkChannelCapacity);
    auto out = std::make_shared<CollectingChannel>();
    std::thread t(pty::pty_output_batcher, std::move(rx), out, std::nullopt);
    ASSERT_TRUE(tx.send(Chunk{{1, 2, 3}, 0}));
    { auto drop = std::move(tx); }  // the reader is gone
    t.join();
    EXPECT_EQ(out->messages(), std::vector<std::string>{"[1,2,3]"});

    struct GoneChannel : cmd::Channel {
        Status send(std::string) override { return fail("channel closed"); }
    };
    auto [tx2, rx2] = pty::make_channel<Chunk>(pty::kChunkChannelCapacity);
    std::thread t2(pty::pty_output_batcher, std::move(rx2), std::make_shared<GoneChannel>(),
                   std::nullopt);
    ASSERT_TRUE(
        tx2.send(Chunk{Bytes(40000, 1), 0}));  // over the threshold: sent, fails, batcher ends
    t2.join();
    EXPECT_TRUE(eventually([&] {
        return !tx2.send(Chunk{{1}, 0});
    }));  // the reader's next send fails
}

TEST(OutputBatcher, TenBytesThenSilenceIsOneMessage) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    auto id = app.create(
        R"({"command":"sh","args":["-c","printf 0123456789; sleep 30"],"cols":80,"rows":24})", out);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(eventually([&] { return !out->messages().empty(); }));
    // Nothing more follows while the program stays quiet.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(out->messages(), std::vector<std::string>{"[48,49,50,51,52,53,54,55,56,57]"});
    app.call("pty_kill", R"({"sessionId":)" + *id + "}");
}
