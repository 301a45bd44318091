// The reader keeps pace with its consumer: it stops reading the terminal
// while a window's worth of output is not yet consumed, loses nothing, and
// still ends when the session is killed.
#include "pty/output_window.hpp"

#include <atomic>
#include <thread>

#include "pty/batcher.hpp"
#include "pty_support.hpp"

using namespace ulvaro;
using namespace std::chrono_literals;
using test::eventually;
using test::PtyApp;

TEST(OutputWindow, HoldsTheReaderUntilConsumedOrReleased) {
    pty::OutputWindow w(100);
    std::atomic<int> passed{0};
    w.add_read(100);
    std::thread reader([&] {
        w.wait_for_room();
        ++passed;
        w.add_read(1000);
        w.wait_for_room();
        ++passed;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(passed.load(), 0);
    w.consumed(5000);  // more than was read counts as all of it
    EXPECT_TRUE(eventually([&] { return passed.load() == 1; }));
    EXPECT_EQ(w.outstanding(), 1000u);
    w.consumed(3);  // an older total changes nothing
    EXPECT_EQ(w.outstanding(), 1000u);
    w.release();
    reader.join();
    EXPECT_EQ(passed.load(), 2);
    EXPECT_EQ(w.outstanding(), 0u);
}

TEST(OutputWindow, TheConsumerSizesTheLimitWithinBounds) {
    using W = pty::OutputWindow;
    pty::OutputWindow w(1000);
    w.add_read(1000);
    std::atomic<bool> passed{false};
    std::thread reader([&] {
        w.wait_for_room();
        passed = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(passed.load());
    w.consumed(0, 5000);  // below the least: the least, which has room
    EXPECT_TRUE(eventually([&] { return passed.load(); }));
    reader.join();
    EXPECT_EQ(w.limit(), W::kLeast);
    for (auto [asked, limit] : {std::pair<std::size_t, std::size_t>{std::size_t{1} << 40, W::kMost},
                                {0, W::kMost},  // nothing asked: the limit stays
                                {W::kLeast + 7, W::kLeast + 7}}) {
        w.consumed(0, asked);
        EXPECT_EQ(w.limit(), limit) << asked;
    }
}

namespace {

// Collects output and tells the session what it has consumed only when asked.
class PacedChannel : public cmd::Channel {
public:
    Status send(std::string) override { return {}; }
    ~PacedChannel() override { *gone_ = true; }
    Status send_bytes(std::span<const std::uint8_t> bytes, std::int64_t read_at) override {
        {
            std::lock_guard lock(m_);
            received_.append(bytes.begin(), bytes.end());
            read_at_.push_back(read_at);
        }
        return {};
    }
    bool on_consumed(ConsumedFn fn) override {
        std::lock_guard lock(m_);
        consumed_ = std::move(fn);
        return true;
    }
    // All received so far is consumed; `window` is the limit asked for (0: none).
    void consume_all(std::size_t window = 0) {
        ConsumedFn fn;
        std::uint64_t total;
        {
            std::lock_guard lock(m_);
            fn = consumed_;
            total = received_.size();
        }
        fn(total, window);
    }
    std::size_t size() {
        std::lock_guard lock(m_);
        return received_.size();
    }
    std::string received() {
        std::lock_guard lock(m_);
        return received_;
    }
    std::vector<std::int64_t> read_times() {
        std::lock_guard lock(m_);
        return read_at_;
    }
    std::shared_ptr<std::atomic<bool>> gone() const { return gone_; }

private:
    std::mutex m_;
    std::string received_;
    std::vector<std::int64_t> read_at_;
    ConsumedFn consumed_;
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

// Output that never ends on its own, and a counter of how much was written.
constexpr const char* kFlood =
    R"({"command":"sh","args":["-c","stty raw -echo; i=0; while :; do i=$((i+1)); printf '%07d0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\n' $i; done"],"cols":80,"rows":24})";

}  // namespace

TEST(OutputWindow, AFloodWaitsForItsConsumerAndArrivesWhole) {
    PtyApp app;
    auto out = std::make_shared<PacedChannel>();
    const auto before = pty::unix_ms_now();
    auto id = app.create(kFlood, out);
    ASSERT_TRUE(id) << id.error();

    // Unconsumed, the output stops near the window: the program waits in its write.
    ASSERT_TRUE(eventually([&] { return out->size() >= pty::kOutputWindow; }));
    std::size_t held = 0;
    ASSERT_TRUE(eventually([&] {
        const std::size_t now = out->size();
        std::this_thread::sleep_for(100ms);
        held = out->size();
        return held == now;
    }));
    EXPECT_LE(held, pty::kOutputWindow + pty::kReadBufferSize);

    // Consumed in steps, it goes on, every line once and in order.
    for (int step = 0; step < 6; ++step) {
        const std::size_t at = out->size();
        out->consume_all();
        ASSERT_TRUE(eventually([&] { return out->size() >= at + pty::kOutputWindow / 2; }))
            << "step " << step;
    }
    const std::string text = out->received();
    std::size_t line = 0;
    for (std::size_t at = 0; at + 80 <= text.size(); at += 80, ++line) {
        char want[9];
        std::snprintf(want, sizeof want, "%07zu0", line + 1);
        ASSERT_EQ(text.compare(at, 8, want), 0) << "line " << line;
    }
    EXPECT_GT(line, 6 * pty::kOutputWindow / 80 / 2);

    // A consumer that asks for more in hand lets the reader run that far ahead.
    const std::size_t wider = 3 * pty::kOutputWindow;
    const std::size_t at = out->size();
    out->consume_all(wider);
    ASSERT_TRUE(eventually([&] { return out->size() >= at + wider; }));
    ASSERT_TRUE(eventually([&] {
        const std::size_t now = out->size();
        std::this_thread::sleep_for(100ms);
        held = out->size();
        return held == now;
    }));
    EXPECT_LE(held, at + wider + pty::kReadBufferSize);

    // Each message carries when its first byte was read. The flood goes on
    // meanwhile, so the times are taken before the clock that bounds them.
    const auto times = out->read_times();
    const auto after = pty::unix_ms_now();
    for (auto t : times) {
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
    }

    // A held-back session still ends when killed: its threads let the channel go.
    auto gone = out->gone();
    ASSERT_TRUE(app.call("pty_kill", R"({"sessionId":)" + *id + "}"));
    out.reset();
    EXPECT_TRUE(eventually([&] { return gone->load(); }));
}
