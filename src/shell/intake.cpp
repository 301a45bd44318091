#include "shell/intake.hpp"

#include "core/panic.hpp"

namespace ulvaro::shell {

CallIntake::CallIntake() {
    threaded_ = spawn_detached([this] { run(); });
}

void CallIntake::post(std::function<void()> job) {
    if (!threaded_) {
        run_catching_panic(job);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void CallIntake::run_or_post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (threaded_ && (running_ || !jobs_.empty())) {
            jobs_.push_back(std::move(job));
            wake_.notify_one();
            return;
        }
        running_ = true;
    }
    run_catching_panic(job);
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    // Jobs posted from other threads meanwhile waited for this one.
    wake_.notify_one();
}

void CallIntake::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !jobs_.empty() && !running_; });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
        }
        // A panic in one call must not end the intake for every later one.
        run_catching_panic(job);
        std::lock_guard lock(mutex_);
        running_ = false;
    }
}

}  // namespace ulvaro::shell
