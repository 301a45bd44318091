#include "commands/executor.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "commands/dispatch.hpp"
#include "core/panic.hpp"

namespace ulvaro::cmd {
namespace {

// Calls that run another program, or wait on the network or another
// service (the keyring), for as long as that takes.
constexpr std::string_view kProgramCommands[] = {
    "get_profiles",      "get_repo_context",
    "workspace_scripts", "workspace_script_profile",
    "ai_detect",         "ssh_probe_fingerprint",
    "ssh_check_latency", "ssh_credential_set",
    "sftp_list",         "sftp_upload",
    "sftp_download",     "sftp_rename",
    "sftp_delete",       "vault_set",
    "vault_get",         "vault_delete",
    "ports_list",        "port_kill",
    "port_open",         "mcp_start",
    "mcp_stop",          "mcp_restart",
    "mcp_test",
};

// The session a pty_write is for; its lane. A call without a readable id
// fails on its arguments at once, so such calls may share one lane.
std::string input_lane(const Call& call) {
    std::string lane = "input:";
    if (const auto* body = std::get_if<json::Value>(&call.body); body && body->is_object())
        if (const json::Value* id = body->find("sessionId"); id && id->is_string())
            lane += id->text;
    return lane;
}

constexpr const char* kCallsWaitingForSession =
    "too many calls are waiting for this terminal session";
constexpr const char* kCallsWaitingHere = "too many calls are waiting in this queue";

void finish(Call& call, const Executor::Done& done) {
    std::optional<Reply> reply = dispatch_command(call);
    run_catching_panic([&] { done(std::move(reply)); });
}

void refuse(const Executor::Done& done, std::string text) {
    run_catching_panic([&] { done(Reply(fail(std::move(text)))); });
}

}  // namespace

// Up to max_workers threads, started while queued calls outnumber the idle
// ones; never shrinks.
class Executor::Pool {
public:
    explicit Pool(std::size_t max_workers) : max_workers_(std::max<std::size_t>(max_workers, 1)) {}

    void submit(Job job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        if (queue_.size() > idle_ && workers_ < max_workers_) {
            ++workers_;
            if (auto started = start_detached_thread([this] { work(); }); !started) {
                --workers_;
                // No idle thread will take it: the call fails rather than wait
                // behind calls that may take long.
                if (queue_.size() > idle_) {
                    Job refused = std::move(queue_.back());
                    queue_.pop_back();
                    lock.unlock();
                    refuse(refused.done, started.error());
                    return;
                }
            }
        }
        lock.unlock();
        wake_.notify_one();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            finish(job.call, job.done);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    const std::size_t max_workers_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
};

// Serial queues by key. A lane exists while it has calls or has had one
// within the linger time, and has exactly one thread meanwhile.
class Executor::Lanes {
public:
    Lanes(std::size_t depth, std::chrono::milliseconds linger)
        : depth_(std::max<std::size_t>(depth, 1)), linger_(linger) {}

    void submit(const std::string& key, Job job, const char* full = kCallsWaitingForSession) {
        std::unique_lock lock(mutex_);
        auto [it, fresh] = lanes_.try_emplace(key);
        if (!fresh) {
            Lane& lane = *it->second;
            if (lane.queue.size() >= depth_) {
                lock.unlock();
                refuse(job.done, full);
                return;
            }
            lane.queue.push_back(std::move(job));
            lane.wake.notify_one();
            return;
        }
        it->second = std::make_unique<Lane>();
        Lane* lane = it->second.get();
        lane->queue.push_back(std::move(job));
        auto started = start_detached_thread([this, key, lane] { serve(key, *lane); });
        if (!started) {
            // Nothing serves the lane: drop it, so the next call tries again.
            Job refused = std::move(lane->queue.front());
            lanes_.erase(it);
            lock.unlock();
            refuse(refused.done, started.error());
        }
    }

private:
    struct Lane {
        std::deque<Job> queue;
        std::condition_variable wake;
    };

    void serve(const std::string& key, Lane& lane) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!lane.wake.wait_for(lock, linger_, [&] { return !lane.queue.empty(); })) {
                lanes_.erase(key);
                return;
            }
            Job job = std::move(lane.queue.front());
            lane.queue.pop_front();
            lock.unlock();
            finish(job.call, job.done);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Lane>> lanes_;
    const std::size_t depth_;
    const std::chrono::milliseconds linger_;
};

Executor::Executor(ExecutorLimits limits)
    : general_(std::make_unique<Pool>(limits.general_workers)),
      programs_(std::make_unique<Pool>(limits.program_workers)),
      lanes_(std::make_unique<Lanes>(limits.lane_depth, limits.lane_linger)) {}

Executor::Route Executor::route_of(std::string_view command) {
    if (command == "pty_write") return Route::Input;
    if (command == "pty_resize") return Route::Resize;
    if (std::find(std::begin(kProgramCommands), std::end(kProgramCommands), command) !=
        std::end(kProgramCommands))
        return Route::Programs;
    return Route::General;
}

void Executor::submit(Call call, Done done) {
    if (std::string lane = lane_of(call); !lane.empty()) {
        lanes_->submit(lane, {std::move(call), std::move(done)}, kCallsWaitingHere);
        return;
    }
    switch (route_of(call.name)) {
        case Route::Input: {
            std::string lane = input_lane(call);
            lanes_->submit(lane, {std::move(call), std::move(done)});
            return;
        }
        case Route::Resize: lanes_->submit("resize", {std::move(call), std::move(done)}); return;
        case Route::Programs: programs_->submit({std::move(call), std::move(done)}); return;
        case Route::General: general_->submit({std::move(call), std::move(done)}); return;
    }
}

}  // namespace ulvaro::cmd
