#include "pty/batcher.hpp"

#include "pty/output_json.hpp"

namespace ulvaro::pty {

OutputBatcher::OutputBatcher(Clock::time_point start) : mark_(start) {
    batch_.reserve(kBatchThreshold);
}

std::optional<Clock::time_point> OutputBatcher::deadline() const {
    if (mark_ > Clock::time_point::max() - kBatchWindow) return std::nullopt;
    return mark_ + kBatchWindow;
}

Chunk OutputBatcher::take(Clock::time_point now) {
    Chunk out = std::move(batch_);
    batch_ = Chunk();
    batch_.reserve(kBatchThreshold);
    mark_ = now;
    return out;
}

std::optional<Chunk> OutputBatcher::on_chunk(const Chunk& chunk, Clock::time_point now) {
    batch_.insert(batch_.end(), chunk.begin(), chunk.end());
    if (batch_.size() >= kBatchThreshold || now - mark_ >= kBatchWindow) {
        if (batch_.empty()) return std::nullopt;  // only an empty chunk; never sent
        return take(now);
    }
    return std::nullopt;
}

std::optional<Chunk> OutputBatcher::on_timeout(Clock::time_point now) {
    if (batch_.empty()) {
        mark_ = now;
        return std::nullopt;
    }
    return take(now);
}

std::optional<Chunk> OutputBatcher::on_end() {
    if (batch_.empty()) return std::nullopt;
    return std::move(batch_);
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
    auto send = [&](const Chunk& batch) {
        std::string message;
        append_byte_array_json(message, batch.data(), batch.size());
        return output->send(std::move(message)).has_value();
    };
    for (;;) {
        Chunk chunk;
        const auto deadline = batcher.deadline();
        // Sleep until the batch would fill or the window ends, not per chunk.
        switch (chunks.recv(chunk, deadline, kBatchThreshold - batcher.pending())) {
            case BoundedChannel<Chunk>::Recv::Value: {
                const auto now = Clock::now();
                if (!deadline || now < *deadline) {
                    if (auto batch = batcher.on_chunk(chunk, now); batch && !send(*batch)) return;
                    break;
                }
                // Woken at the window's end: what is queued came within it
                // and goes out now, split only at the threshold.
                const auto within = *deadline - std::chrono::nanoseconds(1);
                bool more = true;
                while (more) {
                    if (auto batch = batcher.on_chunk(chunk, within); batch && !send(*batch))
                        return;
                    more = chunks.try_recv(chunk);
                }
                if (auto batch = batcher.on_timeout(now); batch && !send(*batch)) return;
                break;
            }
            case BoundedChannel<Chunk>::Recv::Timeout:
                if (auto batch = batcher.on_timeout(Clock::now()); batch && !send(*batch)) return;
                break;
            case BoundedChannel<Chunk>::Recv::Closed:
                if (auto batch = batcher.on_end()) send(*batch);
                return;
        }
    }
}

}  // namespace ulvaro::pty
