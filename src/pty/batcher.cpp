#include "pty/batcher.hpp"

#include "core/text_util.hpp"
#include "json/write.hpp"

namespace ulvaro::pty {

std::int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

OutputBatcher::OutputBatcher(Clock::time_point start) : mark_(start) {
    batch_.reserve(kBatchThreshold);
}

std::optional<Clock::time_point> OutputBatcher::deadline() const {
    if (mark_ > Clock::time_point::max() - kBatchWindow) return std::nullopt;
    return mark_ + kBatchWindow;
}

void OutputBatcher::sent(Clock::time_point now) {
    batch_.clear();
    mark_ = now;
}

bool OutputBatcher::on_chunk(std::span<const std::uint8_t> chunk, Clock::time_point now,
                             std::int64_t read_at) {
    if (batch_.empty()) read_at_ = read_at;
    batch_.insert(batch_.end(), chunk.begin(), chunk.end());
    if (batch_.empty()) return false;  // only an empty chunk; never sent
    return batch_.size() >= kBatchThreshold || now - mark_ >= kBatchWindow;
}

bool OutputBatcher::on_timeout(Clock::time_point now) {
    if (!batch_.empty()) return true;
    mark_ = now;
    return false;
}

void OutputBatcher::on_quiet(Clock::time_point now) {
    if (now - mark_ >= kBatchWindow) mark_ += ((now - mark_) / kBatchWindow) * kBatchWindow;
}

void pty_reader_thread(platform::PtyReader reader, Sender<Chunk> chunks,
                       std::shared_ptr<OutputWindow> window) {
    Bytes buf(kReadBufferSize);
    for (;;) {
        if (window) window->wait_for_room();
        auto n = reader.read(buf.data(), buf.size());
        if (!n || *n == 0) return;
        if (window) window->add_read(*n);
        Chunk chunk{Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n)),
                    unix_ms_now()};
        if (!chunks.send(std::move(chunk))) return;
    }
}

std::string exit_message(std::uint32_t code) {
    json::Writer w;
    w.begin_object();
    w.key("exit").u64(code);
    w.key("text").str(text::exit_status_text(code));
    w.end_object();
    return w.take();
}

void pty_output_batcher(Receiver<Chunk> chunks, cmd::ChannelPtr output,
                        std::optional<platform::PtyExitWatch> exit) {
    OutputBatcher batcher(Clock::now());
    // Sends the due batch; false when the channel is gone.
    auto send = [&](Clock::time_point now) {
        if (!output->send_bytes(batcher.batch(), batcher.read_at())) return false;
        batcher.sent(now);
        return true;
    };
    for (;;) {
        Chunk chunk;
        // While nothing is held a timeout would only move the mark on: the
        // thread sleeps until the next chunk instead of waking every window,
        // which kept an idle session's process awake 62 times a second.
        const bool quiet = batcher.pending() == 0;
        // Otherwise it sleeps until the batch would fill or the window ends, not per chunk.
        switch (chunks.recv(chunk, quiet ? std::nullopt : batcher.deadline(),
                            quiet ? 1 : kBatchThreshold - batcher.pending())) {
            case BoundedChannel<Chunk>::Recv::Value: {
                const auto now = Clock::now();
                if (quiet) batcher.on_quiet(now);
                const auto deadline = batcher.deadline();
                if (!deadline || now < *deadline) {
                    if (batcher.on_chunk(chunk.bytes, now, chunk.read_at) && !send(now)) return;
                    break;
                }
                // Woken at the window's end: what is queued came within it
                // and goes out now, split only at the threshold.
                const auto within = *deadline - std::chrono::nanoseconds(1);
                bool more = true;
                while (more) {
                    if (batcher.on_chunk(chunk.bytes, within, chunk.read_at) && !send(within))
                        return;
                    more = chunks.try_recv(chunk);
                }
                if (batcher.on_timeout(now) && !send(now)) return;
                break;
            }
            case BoundedChannel<Chunk>::Recv::Timeout: {
                const auto now = Clock::now();
                if (batcher.on_timeout(now) && !send(now)) return;
                break;
            }
            case BoundedChannel<Chunk>::Recv::Closed:
                if (batcher.on_end() && !output->send_bytes(batcher.batch(), batcher.read_at()))
                    return;
                // The terminal's end of stream comes as its program ends
                // (or is killed): the status follows all of its output.
                if (exit) {
                    if (auto code = exit->wait()) (void)output->send(exit_message(*code));
                }
                return;
        }
    }
}

}  // namespace ulvaro::pty
