#pragma once
// How far a session's reader may run ahead of what the page has finished
// with. The reader stops reading its terminal while more than the limit is
// out, so the program blocks in its write, as under any terminal, and output
// never piles up between the program and the screen. The consumer may size
// the limit to its own pace, within fixed bounds.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

namespace ulvaro::pty {

class OutputWindow {
public:
    // The consumer is gone: nothing holds the reader back any more.
    static constexpr std::uint64_t kGone = std::numeric_limits<std::uint64_t>::max();

    // Bounds of a limit the consumer asks for: the least keeps a slow page
    // fed a step at a time, the most bounds what one session holds.
    static constexpr std::size_t kLeast = 256u << 10;
    static constexpr std::size_t kMost = 8u << 20;

    explicit OutputWindow(std::size_t limit) : limit_(limit) {}

    // Reader: waits while the limit or more is read and not yet consumed.
    void wait_for_room() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return consumed_ == kGone || read_ - consumed_ < limit_; });
    }
    // Reader: n more bytes read.
    void add_read(std::size_t n) {
        std::lock_guard lock(mutex_);
        read_ += n;
    }
    // Consumer: the running total of bytes it has finished with, or kGone,
    // and the limit it asks for (0: the current one stays). Totals never go
    // back; a late smaller one changes nothing.
    void consumed(std::uint64_t total, std::size_t limit = 0) {
        {
            std::lock_guard lock(mutex_);
            if (limit != 0) limit_ = std::clamp(limit, kLeast, kMost);
            // A consumer cannot have finished with more than was read.
            if (total != kGone && total > read_) total = read_;
            if (total > consumed_) consumed_ = total;
        }
        room_.notify_all();
    }
    void release() { consumed(kGone); }

    std::size_t limit() {
        std::lock_guard lock(mutex_);
        return limit_;
    }
    std::uint64_t outstanding() {
        std::lock_guard lock(mutex_);
        return consumed_ == kGone ? 0 : read_ - consumed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t limit_;
    std::uint64_t read_ = 0;
    std::uint64_t consumed_ = 0;
};

}  // namespace ulvaro::pty
