// Echo latency: one byte written with pty_write until its echo leaves the
// batcher, against one byte written to a bare pty until its echo is read.
// Prints p50 and p99 of each and their ratios.
//
//   bench_pty_echo [samples=500]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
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
    double p50, p99;
};

Stats stats(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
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

std::vector<double> session_echo(int samples) {
    cmd::AppHandle app;
    app.states.manage(std::make_shared<pty::PtyManager>());
    auto channel = std::make_shared<SignalChannel>();
    auto resolver = [channel](const json::Value&) -> Result<cmd::ChannelPtr> { return channel; };
    cmd::Call create;
    create.name = "pty_create";
    create.body = *json::parse(
        R"({"options":{"command":"sleep","args":["1000"],"cols":80,"rows":24},"onOutput":0})");
    create.app = &app;
    create.channels = resolver;
    auto id = cmd::dispatch_command(create);
    if (!id || !*id) std::abort();
    std::vector<double> out;
    for (int i = 0; i < samples; ++i) {
        // Start at a random point of the batcher's window, as keystrokes do.
        std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 17000));
        cmd::Call write;
        write.name = "pty_write";
        write.body = *json::parse(R"({"sessionId":)" + **id + R"(,"bytes":[97]})");
        write.app = &app;
        std::size_t seen = channel->count();
        auto t0 = Clock::now();
        (void)cmd::dispatch_command(write);
        auto t1 = channel->wait_after(seen);
        out.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    cmd::Call kill;
    kill.name = "pty_kill";
    kill.body = *json::parse(R"({"sessionId":)" + **id + "}");
    kill.app = &app;
    (void)cmd::dispatch_command(kill);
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
    std::printf("  pty_write -> batcher    p50 %9.1f us   p99 %9.1f us\n", full.p50, full.p99);
    std::printf("  ratio                   p50 %9.1f      p99 %9.1f\n", full.p50 / bare.p50,
                full.p99 / bare.p99);
    return 0;
}
