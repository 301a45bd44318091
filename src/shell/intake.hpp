#pragma once
// Page calls, taken off the GUI thread: reading a big call (a paste of many
// megabytes) must not freeze the window. One thread handles them in arrival
// order, so keystrokes reach the executor in the order they were typed.
// A small call that finds the intake idle is taken on the spot.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ulvaro::shell {

class CallIntake {
public:
    // Starts the intake thread; without one, jobs run where they are posted.
    CallIntake();
    ~CallIntake() = delete;  // lives for the whole process, like its thread
    CallIntake(const CallIntake&) = delete;
    CallIntake& operator=(const CallIntake&) = delete;

    // Queues the job and returns at once; jobs run one at a time, in order.
    void post(std::function<void()> job);
    // For a job that is quick to run (a keystroke): runs it at once on this
    // thread when no job is queued or running, which spares a thread switch
    // on every key; otherwise queues it as post does, keeping the order.
    void run_or_post(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;  // a job runs, on the intake thread or a caller's
    bool threaded_ = false;
};

}  // namespace ulvaro::shell
