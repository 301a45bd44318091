#pragma once
// The two threads of every session: the reader moves terminal output into a
// bounded chunk channel; the batcher gathers chunks into output messages.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/call.hpp"
#include "platform/pty.hpp"
#include "pty/chunk_channel.hpp"
#include "pty/output_window.hpp"

namespace ulvaro::pty {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Output as one read gave it, with the wall-clock time of that read (Unix ms).
struct Chunk {
    Bytes bytes;
    std::int64_t read_at = 0;
    std::size_t size() const { return bytes.size(); }
};

// Unix ms now.
std::int64_t unix_ms_now();

inline constexpr std::size_t kReadBufferSize = 65536;
inline constexpr std::size_t kChunkChannelCapacity = 128;
inline constexpr std::size_t kBatchThreshold = 32768;
inline constexpr std::chrono::nanoseconds kBatchWindow = std::chrono::milliseconds(16);
// How far a session's reader runs ahead of the page until the page asks for
// its own window, about a tenth of a second of its drawing: enough to keep
// the widget busy while its acknowledgement travels back through both
// processes, little enough that Ctrl+C shows at once.
inline constexpr std::size_t kOutputWindow = 1024 * 1024;

// The batching rules without the thread and the clock, so that they can be
// driven with chosen instants. A step that returns true makes the batch due:
// the caller sends batch() (never empty) and then calls sent(). The batch
// keeps its storage from one message to the next.
class OutputBatcher {
public:
    explicit OutputBatcher(Clock::time_point start);

    // When the wait for the next chunk ends (none: wait without a deadline).
    std::optional<Clock::time_point> deadline() const;

    // A chunk came: appended whole; due when the batch reaches the threshold
    // or the window since the mark has run out.
    // `read_at` is the chunk's read time; the batch keeps its first one's.
    bool on_chunk(std::span<const std::uint8_t> chunk, Clock::time_point now,
                  std::int64_t read_at = 0);
    // The wait timed out: due when bytes are held; else the mark moves to now.
    bool on_timeout(Clock::time_point now);
    // The thread slept without a deadline while nothing was held, until
    // `now`: the mark moves on as each quiet window's timeout would have
    // moved it, to the last window's start at or before `now`.
    void on_quiet(Clock::time_point now);
    // The reader is gone: due when bytes are held.
    bool on_end() const { return !batch_.empty(); }

    std::span<const std::uint8_t> batch() const { return batch_; }
    // When the batch's first byte was read (Unix ms).
    std::int64_t read_at() const { return read_at_; }
    // The due batch went out: an empty batch, the mark at now.
    void sent(Clock::time_point now);

    std::size_t pending() const { return batch_.size(); }

private:
    Clock::time_point mark_;
    Bytes batch_;
    std::int64_t read_at_ = 0;
};

// The last message of a session whose program ended: an object, so that it
// cannot be taken for output, which is always bytes:
// {"exit":3,"text":"exit code: 3"}.
std::string exit_message(std::uint32_t code);

// Thread bodies; both end by themselves and are never joined. With a window
// the reader reads only while it has room. With an exit watch the batcher
// ends the output with the program's exit_message once the program is gone.
void pty_reader_thread(platform::PtyReader reader, Sender<Chunk> chunks,
                       std::shared_ptr<OutputWindow> window = nullptr);
void pty_output_batcher(Receiver<Chunk> chunks, cmd::ChannelPtr output,
                        std::optional<platform::PtyExitWatch> exit);

}  // namespace ulvaro::pty
