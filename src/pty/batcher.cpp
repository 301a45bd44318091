#include "pty/batcher.hpp"

namespace ulvaro::pty {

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

bool OutputBatcher::on_chunk(std::span<const std::uint8_t> chunk, Clock::time_point now) {
    batch_.insert(batch_.end(), chunk.begin(), chunk.end());
    if (batch_.empty()) return false;  // only an empty chunk; never sent
    return batch_.size() >= kBatchThreshold || now - mark_ >= kBatchWindow;
}

bool OutputBatcher::on_timeout(Clock::time_point now) {
    if (!batch_.empty()) return true;
    mark_ = now;
    return false;
}

void pty_reader_thread(platform::PtyReader reader, Sender<Chunk> chunks) {
    std::vector<std::uint8_t> buf(kReadBufferSize);
    for (;;) {
        auto n = reader.read(buf.data(), buf.size());
        if (!n || *n == 0) return;
        if (!chunks.send(Chunk(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n)))) return;
    }
}

void pty_output_batcher(Receiver<Chunk> chunks, cmd::ChannelPtr output) {
    OutputBatcher batcher(Clock::now());
    // Sends the due batch; false when the channel is gone.
    auto send = [&](Clock::time_point now) {
        if (!output->send_bytes(batcher.batch())) return false;
        batcher.sent(now);
        return true;
    };
    for (;;) {
        Chunk chunk;
        const auto deadline = batcher.deadline();
        // Sleep until the batch would fill or the window ends, not per chunk.
        switch (chunks.recv(chunk, deadline, kBatchThreshold - batcher.pending())) {
            case BoundedChannel<Chunk>::Recv::Value: {
                const auto now = Clock::now();
                if (!deadline || now < *deadline) {
                    if (batcher.on_chunk(chunk, now) && !send(now)) return;
                    break;
                }
                // Woken at the window's end: what is queued came within it
                // and goes out now, split only at the threshold.
                const auto within = *deadline - std::chrono::nanoseconds(1);
                bool more = true;
                while (more) {
                    if (batcher.on_chunk(chunk, within) && !send(within)) return;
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
                if (batcher.on_end()) (void)output->send_bytes(batcher.batch());
                return;
        }
    }
}

}  // namespace ulvaro::pty
