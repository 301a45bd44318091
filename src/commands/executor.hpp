#pragma once
// Where command bodies run: never on the GUI thread. Keystrokes and resizes
// go through one serial lane so they stay in order and never wait behind a
// slow command; every other call runs on a pool of worker threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "commands/call.hpp"

namespace ulvaro::cmd {

class Executor {
public:
    using Done = std::function<void(std::optional<Reply>)>;

    explicit Executor(std::size_t max_workers = 16);
    ~Executor() = delete;  // lives for the whole process; threads are never joined

    // Runs the call through dispatch_command and passes the outcome (empty:
    // unknown command) to done, on the worker thread.
    void submit(Call call, Done done);

    static bool is_serial_command(std::string_view name);

private:
    struct Job {
        Call call;
        Done done;
    };
    void worker_loop(std::deque<Job>& queue, bool serial);
    void start_worker(std::deque<Job>& queue, bool serial);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> serial_queue_;
    std::deque<Job> pool_queue_;
    std::size_t max_workers_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
    bool serial_started_ = false;
};

}  // namespace ulvaro::cmd
