#pragma once
// A bounded channel between one sending and one receiving thread. The send
// blocks while the channel is full; each side learns when the other is gone.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace ulvaro::pty {

template <class T>
class BoundedChannel {
public:
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

    // False when the receiver is gone (the value is dropped).
    bool send(T value) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return receiver_gone_ || queue_.size() < capacity_; });
        if (receiver_gone_) return false;
        queued_bytes_ += value.size();
        queue_.push_back(std::move(value));
        // Wake the receiver only once what it waits for is there (or the
        // queue is full): a wake per small chunk costs more than the chunk.
        if (queued_bytes_ >= wanted_bytes_ || queue_.size() >= capacity_) not_empty_.notify_one();
        return true;
    }

    enum class Recv { Value, Timeout, Closed };

    // Waits until at least `min_bytes` are queued (or the queue is full), the
    // deadline passes (none: no deadline) or the sender is gone; then takes
    // the oldest value if there is one. A passed deadline still takes a value
    // that is already queued.
    Recv recv(T& out, std::optional<std::chrono::steady_clock::time_point> deadline,
              std::size_t min_bytes = 1) {
        std::unique_lock lock(mutex_);
        wanted_bytes_ = min_bytes < 1 ? 1 : min_bytes;
        auto ready = [&] {
            return queued_bytes_ >= wanted_bytes_ || queue_.size() >= capacity_ || sender_gone_;
        };
        bool woke = true;
        if (deadline) {
            woke = not_empty_.wait_until(lock, *deadline, ready);
        } else {
            not_empty_.wait(lock, ready);
        }
        wanted_bytes_ = 1;
        if (queue_.empty()) return woke ? Recv::Closed : Recv::Timeout;
        out = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= out.size();
        not_full_.notify_one();
        return Recv::Value;
    }

    // Takes the oldest value without waiting.
    bool try_recv(T& out) {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= out.size();
        not_full_.notify_one();
        return true;
    }

    void close_sender() {
        std::lock_guard lock(mutex_);
        sender_gone_ = true;
        not_empty_.notify_all();
    }
    void close_receiver() {
        std::lock_guard lock(mutex_);
        receiver_gone_ = true;
        queue_.clear();
        queued_bytes_ = 0;
        not_full_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable not_empty_, not_full_;
    std::deque<T> queue_;
    std::size_t capacity_;
    std::size_t queued_bytes_ = 0;
    std::size_t wanted_bytes_ = 1;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

// The two ends; dropping an end tells the other side.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<BoundedChannel<T>> ch) : ch_(std::move(ch)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
        if (ch_) ch_->close_sender();
    }
    bool send(T value) { return ch_->send(std::move(value)); }

private:
    std::shared_ptr<BoundedChannel<T>> ch_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<BoundedChannel<T>> ch) : ch_(std::move(ch)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
        if (ch_) ch_->close_receiver();
    }
    typename BoundedChannel<T>::Recv recv(
        T& out, std::optional<std::chrono::steady_clock::time_point> deadline,
        std::size_t min_bytes = 1) {
        return ch_->recv(out, deadline, min_bytes);
    }
    bool try_recv(T& out) { return ch_->try_recv(out); }

private:
    std::shared_ptr<BoundedChannel<T>> ch_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto ch = std::make_shared<BoundedChannel<T>>(capacity);
    return {Sender<T>(ch), Receiver<T>(ch)};
}

}  // namespace ulvaro::pty
