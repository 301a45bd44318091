/*
 * Keeps one process-wide queue of notice texts behind a mutex. It drops a text that is still
 * queued, hands over the whole queue on take(), and calls the listener after each new text.
 */
#include "core/notices.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ulvaro::notices {
namespace {

struct Queue {
    std::mutex mutex;
    std::vector<std::string> items;
    std::function<void()> listener;
};

Queue& queue() {
    // Never deleted, so it is never destroyed at exit.
    static Queue* q = new Queue();  // outlives every thread that may still add
    return *q;
}

}  // namespace

void add(std::string text) {
    Queue& q = queue();
    std::function<void()> listener;
    {
        std::lock_guard lock(q.mutex);
        // A duplicate returns here, before the listener is called.
        if (std::find(q.items.begin(), q.items.end(), text) != q.items.end()) return;
        q.items.push_back(std::move(text));
        // Copied under the lock and called after it is released, so a listener that calls take()
        // or add() does not deadlock.
        listener = q.listener;
    }
    if (listener) listener();
}

std::vector<std::string> take() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    // Leaves the queue empty, so the same text can be added again afterwards.
    return std::exchange(q.items, {});
}

void on_added(std::function<void()> listener) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.listener = std::move(listener);
}

}  // namespace ulvaro::notices
