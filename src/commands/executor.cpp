#include "commands/executor.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "commands/dispatch.hpp"
#include "core/panic.hpp"
#include "pty/pty.hpp"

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

// The session a pty_write is for; empty when the call has no readable id
// (it then fails on its arguments).
std::string input_session(const Call& call) {
    if (const auto* body = std::get_if<json::Value>(&call.body); body && body->is_object())
        if (const json::Value* id = body->find("sessionId"); id && id->is_string()) return id->text;
    return {};
}

// Whether the session table holds the id; a table that cannot be read
// counts as holding none (the call then gives the table's own error).
bool session_live(const Call& call, const std::string& id) {
    auto* manager = call.app ? call.app->states.get<pty::PtyManager>() : nullptr;
    if (!manager || id.empty()) return false;
    auto sessions = manager->sessions.lock();
    return sessions && (*sessions)->contains(id);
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

// Up to max_workers threads, started while calls that may start outnumber
// the idle ones; never shrinks. Calls wait in one queue per command and the
// commands take turns, and no command holds more than half of the threads:
// a burst of one kind of call never keeps another kind waiting behind it.
class Executor::Pool {
public:
    Pool(std::size_t max_workers, std::size_t depth)
        : max_workers_(std::max<std::size_t>(max_workers, 1)),
          per_kind_(std::max<std::size_t>(max_workers_ / 2, 1)),
          depth_(std::max<std::size_t>(depth, 1)) {}

    void submit(Job job) {
        std::unique_lock lock(mutex_);
        const std::string name = job.call.name;
        Kind& kind = kinds_[name];
        if (kind.queue.size() >= depth_) {
            forget_if_idle(name, kind);
            lock.unlock();
            refuse(job.done, "too many " + name + " calls are waiting");
            return;
        }
        kind.queue.push_back(std::move(job));
        update(name, kind);
        if (startable_ > idle_ && workers_ < max_workers_) {
            ++workers_;
            if (auto started = start_detached_thread([this] { work(); }); !started) {
                --workers_;
                // No idle thread will take it: the call fails rather than wait
                // behind calls that may take long.
                if (startable_ > idle_) {
                    Job refused = std::move(kind.queue.back());
                    kind.queue.pop_back();
                    update(name, kind);
                    forget_if_idle(name, kind);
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
    struct Kind {
        std::deque<Job> queue;
        std::size_t running = 0;
        std::size_t startable = 0;  // calls of the queue that may start now
        bool in_turn = false;       // listed in turns_
    };

    // Keeps startable_ and the turns in step with a kind's queue.
    void update(const std::string& name, Kind& kind) {
        const std::size_t room = per_kind_ > kind.running ? per_kind_ - kind.running : 0;
        const std::size_t now = std::min(kind.queue.size(), room);
        startable_ = startable_ - kind.startable + now;
        kind.startable = now;
        if (now > 0 && !kind.in_turn) {
            turns_.push_back(name);
            kind.in_turn = true;
        }
    }

    void forget_if_idle(const std::string& name, Kind& kind) {
        if (kind.queue.empty() && kind.running == 0 && !kind.in_turn) kinds_.erase(name);
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return startable_ > 0; });
            --idle_;
            // The kind whose turn it is; a kind that may start no more calls
            // leaves the turns until one of its calls ends.
            std::string name = std::move(turns_.front());
            turns_.pop_front();
            Kind& kind = kinds_.at(name);
            kind.in_turn = false;
            if (kind.startable == 0) continue;
            Job job = std::move(kind.queue.front());
            kind.queue.pop_front();
            ++kind.running;
            update(name, kind);
            if (kind.startable > 0 && !kind.in_turn) {
                turns_.push_back(name);
                kind.in_turn = true;
            }
            lock.unlock();
            finish(job.call, job.done);
            lock.lock();
            --kind.running;  // map entries keep their address
            update(name, kind);
            forget_if_idle(name, kind);
            if (startable_ > idle_) wake_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<std::string, Kind> kinds_;
    std::deque<std::string> turns_;  // kinds with calls that may start, in turn
    const std::size_t max_workers_;
    const std::size_t per_kind_;
    const std::size_t depth_;
    std::size_t startable_ = 0;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
};

// Serial queues by key. A lane exists while it has calls or has had one
// within the linger time, and has exactly one thread meanwhile.
class Executor::Lanes {
public:
    Lanes(std::size_t depth, std::chrono::milliseconds linger)
        : depth_(std::max<std::size_t>(depth, 1)), linger_(linger) {}

    // A new lane opens only when may_open says so; otherwise the call runs
    // here and now (it is answered at once, as for a session that is gone).
    void submit(const std::string& key, Job job, const std::function<bool()>& may_open,
                const char* full = kCallsWaitingForSession) {
        std::unique_lock lock(mutex_);
        if (!lanes_.contains(key) && !may_open()) {
            lock.unlock();
            finish(job.call, job.done);
            return;
        }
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
    : general_(std::make_unique<Pool>(limits.general_workers, limits.queue_depth)),
      programs_(std::make_unique<Pool>(limits.program_workers, limits.queue_depth)),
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
        lanes_->submit(
            lane, {std::move(call), std::move(done)}, [] { return true; }, kCallsWaitingHere);
        return;
    }
    switch (route_of(call.name)) {
        case Route::Input: {
            const std::string id = input_session(call);
            // Only a live session gets a lane (and a thread): a call for
            // any other id is answered at once.
            auto live = [&] { return session_live(call, id); };
            lanes_->submit("input:" + id, {std::move(call), std::move(done)}, live);
            return;
        }
        case Route::Resize:
            lanes_->submit("resize", {std::move(call), std::move(done)}, [] { return true; });
            return;
        case Route::Programs: programs_->submit({std::move(call), std::move(done)}); return;
        case Route::General: general_->submit({std::move(call), std::move(done)}); return;
    }
}

}  // namespace ulvaro::cmd
