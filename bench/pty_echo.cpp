// Echo latency: one byte written with pty_write until its echo leaves the
// batcher, against one byte written to a bare pty until its echo is read.
// Then the answer of pty_write itself: called straight through the
// dispatcher, against handed to the executor as the shells do, until its
// reply. Prints p50 and p99 of each and their ratios.
//
//   bench_pty_echo [samples=500]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/executor.hpp"
#include "json/parse.hpp"
#include "platform/pty.hpp"
#include "pty/pty.hpp"

using namespace ulvaro;
using Clock = std::chrono::steady_clock;

namespace {

class SignalChannel : public cmd::Channel {
public:
    Status send(std::string) override {
        std::lock_guard lock(mutex_);
        ++count_;
        at_ = Clock::now();
        cv_.notify_all();
        return {};
    }
    // The time of the next message after `seen` messages.
    Clock::time_point wait_after(std::size_t seen) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return count_ > seen; });
        return at_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t count_ = 0;
    Clock::time_point at_;
};

struct Stats {
    double p50, p99, mean;
};

Stats stats(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)],
            sum / static_cast<double>(us.size())};
}

// The line discipline echoes; the child only has to keep the terminal open.
// Canonical mode keeps at most 4095 unread bytes, more than the samples.
std::vector<double> bare_echo(int samples) {
    auto pair = platform::pty_open({24, 80, 0, 0});
    platform::PtyCommand cmd("sleep");
    cmd.arg("1000");
    auto child = platform::pty_spawn(cmd, pair->slave);
    auto writer = pair->master.take_writer();
    auto reader = pair->master.clone_reader();
    std::vector<double> out;
    std::uint8_t b = 'a', buf[64];
    for (int i = 0; i < samples; ++i) {
        auto t0 = Clock::now();
        (void)writer->write_all(&b, 1);
        (void)reader->read(buf, sizeof buf);
        out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return out;
}

struct Session {
    cmd::AppHandle app;
    std::shared_ptr<SignalChannel> channel = std::make_shared<SignalChannel>();
    std::string id;

    Session() {
        app.states.manage(std::make_shared<pty::PtyManager>());
        cmd::Call create;
        create.name = "pty_create";
        create.body = *json::parse(
            R"({"options":{"command":"sleep","args":["1000"],"cols":80,"rows":24},"onOutput":0})");
        create.app = &app;
        create.channels = [c = channel](const json::Value&) -> Result<cmd::ChannelPtr> {
            return c;
        };
        auto r = cmd::dispatch_command(create);
        if (!r || !*r) std::abort();
        id = **r;
    }
    ~Session() {
        cmd::Call kill = call("pty_kill", R"({"sessionId":)" + id + "}");
        (void)cmd::dispatch_command(kill);
    }
    cmd::Call call(const char* name, const std::string& body) {
        cmd::Call c;
        c.name = name;
        c.body = *json::parse(body);
        c.app = &app;
        return c;
    }
    cmd::Call write_one_byte() {
        return call("pty_write", R"({"sessionId":)" + id + R"(,"bytes":[97]})");
    }
};

std::vector<double> session_echo(int samples) {
    Session s;
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        // Start at a random point of the batcher's window, as keystrokes do.
        std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 17000));
        cmd::Call write = s.write_one_byte();
        std::size_t seen = s.channel->count();
        auto t0 = Clock::now();
        (void)cmd::dispatch_command(write);
        auto t1 = s.channel->wait_after(seen);
        out.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return out;
}

// From handing pty_write over until its reply; executor null: the
// dispatcher on the calling thread.
std::vector<double> write_reply(int samples, cmd::Executor* executor) {
    Session s;
    std::mutex m;
    std::condition_variable cv;
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        // Keystrokes come with pauses, so the executor's threads are idle.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + std::rand() % 2000));
        cmd::Call write = s.write_one_byte();
        auto t0 = Clock::now();
        if (!executor) {
            (void)cmd::dispatch_command(write);
            out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            continue;
        }
        std::optional<Clock::time_point> t1;
        executor->submit(std::move(write), [&](std::optional<cmd::Reply>) {
            std::lock_guard lock(m);
            t1 = Clock::now();
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return t1.has_value(); });
        out.push_back(std::chrono::duration<double, std::micro>(*t1 - t0).count());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 500;
    samples = std::clamp(samples, 10, 4000);
    Stats bare = stats(bare_echo(samples));
    Stats full = stats(session_echo(samples));
    std::printf("echo latency, %d samples each:\n", samples);
    std::printf("  bare pty echo           p50 %9.1f us   p99 %9.1f us\n", bare.p50, bare.p99);
    std::printf("  pty_write -> batcher    p50 %9.1f us   p99 %9.1f us   mean %9.1f us\n", full.p50,
                full.p99, full.mean);
    std::printf("  ratio                   p50 %9.1f      p99 %9.1f\n", full.p50 / bare.p50,
                full.p99 / bare.p99);

    Stats direct = stats(write_reply(samples, nullptr));
    auto* executor = new cmd::Executor();  // lives until the process ends, as in the shells
    Stats queued = stats(write_reply(samples, executor));
    std::printf("pty_write until its reply:\n");
    std::printf("  dispatcher directly     p50 %9.1f us   p99 %9.1f us\n", direct.p50, direct.p99);
    std::printf("  through the executor    p50 %9.1f us   p99 %9.1f us\n", queued.p50, queued.p99);
    std::printf("  ratio                   p50 %9.1f      p99 %9.1f\n", queued.p50 / direct.p50,
                queued.p99 / direct.p99);
    return 0;
}
