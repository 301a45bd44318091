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
        queue_.push_back(std::move(value));
        not_empty_.notify_one();
        return true;
    }

    enum class Recv { Value, Timeout, Closed };

    // Waits until a value comes, the deadline passes (none: no deadline) or
    // the sender is gone with nothing left queued. A passed deadline still
    // takes a value that is already queued.
    Recv recv(T& out, std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        auto ready = [&] { return !queue_.empty() || sender_gone_; };
        if (deadline) {
            if (!not_empty_.wait_until(lock, *deadline, ready)) return Recv::Timeout;
        } else {
            not_empty_.wait(lock, ready);
        }
        if (queue_.empty()) return Recv::Closed;
        out = std::move(queue_.front());
        queue_.pop_front();
        not_full_.notify_one();
        return Recv::Value;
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
        not_full_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable not_empty_, not_full_;
    std::deque<T> queue_;
    std::size_t capacity_;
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
        T& out, std::optional<std::chrono::steady_clock::time_point> deadline) {
        return ch_->recv(out, deadline);
    }

private:
    std::shared_ptr<BoundedChannel<T>> ch_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto ch = std::make_shared<BoundedChannel<T>>(capacity);
    return {Sender<T>(ch), Receiver<T>(ch)};
}

}  // namespace ulvaro::pty
