#include "commands/executor.hpp"

#include <thread>

#include "commands/dispatch.hpp"
#include "core/panic.hpp"

namespace ulvaro::cmd {

Executor::Executor(std::size_t max_workers) : max_workers_(max_workers ? max_workers : 1) {}

bool Executor::is_serial_command(std::string_view name) {
    return name == "pty_write" || name == "pty_resize";
}

void Executor::start_worker(std::deque<Job>& queue, bool serial) {
    spawn_detached([this, &queue, serial] { worker_loop(queue, serial); });
}

void Executor::submit(Call call, Done done) {
    const bool serial = is_serial_command(call.name);
    std::unique_lock lock(mutex_);
    if (serial) {
        serial_queue_.push_back({std::move(call), std::move(done)});
        if (!serial_started_) {
            serial_started_ = true;
            start_worker(serial_queue_, true);
        }
    } else {
        pool_queue_.push_back({std::move(call), std::move(done)});
        // One more worker while queued calls outnumber the idle ones, so a
        // burst never waits behind a slow command when the pool can grow.
        if (pool_queue_.size() > idle_ && workers_ < max_workers_) {
            ++workers_;
            start_worker(pool_queue_, false);
        }
    }
    lock.unlock();
    wake_.notify_all();
}

void Executor::worker_loop(std::deque<Job>& queue, bool serial) {
    for (;;) {
        std::unique_lock lock(mutex_);
        if (!serial) ++idle_;
        wake_.wait(lock, [&] { return !queue.empty(); });
        if (!serial) --idle_;
        Job job = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        std::optional<Reply> reply = dispatch_command(job.call);
        run_catching_panic([&] { job.done(std::move(reply)); });
    }
}

}  // namespace ulvaro::cmd
