#pragma once
// Where command bodies run: never on the GUI thread, and never behind a call
// that waits on something else.
//  - pty_write runs in one lane per session: keystrokes stay in order, and a
//    program that stops reading its input stalls only its own lane;
//  - pty_resize runs in a lane of its own, in order, never behind input;
//  - calls that run other programs or wait on the network or another service
//    share a pool of their own, so a stuck host never holds up the rest;
//  - calls whose command names a lane key wait in that lane, one at a time
//    (SFTP batches of one host), holding no pool worker meanwhile;
//  - every other call runs on the general pool.
// In a pool each command has a queue of its own and the commands take
// turns; no command holds more than half of a pool's threads. A lane opens
// only for a live session.
// Pools and lanes start their threads on demand. A call that needs a thread
// that cannot be started fails with the system's text.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/call.hpp"

namespace ulvaro::cmd {

struct ExecutorLimits {
    std::size_t general_workers = 16;
    std::size_t program_workers = 64;
    // Calls waiting in one lane; more fail at once instead of piling up
    // behind a program that does not read.
    std::size_t lane_depth = 4096;
    // Calls of one command waiting in a pool; more fail at once, so a flood
    // of one call cannot fill the memory.
    std::size_t queue_depth = 4096;
    // How long an idle lane keeps its thread, so typing never pays for
    // a thread start.
    std::chrono::milliseconds lane_linger{10'000};
};

class Executor {
public:
    using Done = std::function<void(std::optional<Reply>)>;

    enum class Route { Input, Resize, Programs, General };

    explicit Executor(ExecutorLimits limits = {});
    ~Executor() = delete;  // lives for the whole process; threads are never joined

    // Runs the call through dispatch_command and passes the outcome (empty:
    // unknown command) to done, on a worker thread, or on the calling thread
    // when the call fails before it could be queued.
    void submit(Call call, Done done);

    static Route route_of(std::string_view command);

private:
    struct Job {
        Call call;
        Done done;
    };
    class Pool;
    class Lanes;

    std::unique_ptr<Pool> general_;
    std::unique_ptr<Pool> programs_;
    std::unique_ptr<Lanes> lanes_;
};

}  // namespace ulvaro::cmd
