// A quick call during a burst of slow ones: get_config, sent every 2 ms
// through the executor while 5,000 mcp_save calls (each a locked
// read-change-write of the server list, flushed to disk) are under way,
// against get_config on an idle executor in the same run. Prints p50, p99 and
// max of each and their ratios.
//
//   bench_executor_burst [burst=5000]
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "commands/executor.hpp"
#include "json/parse.hpp"
#include "mcp/manager.hpp"

using namespace ulvaro;
using Clock = std::chrono::steady_clock;

namespace {

cmd::Call make_call(cmd::AppHandle& app, const std::string& name, const std::string& args) {
    cmd::Call call;
    call.name = name;
    call.body = *json::parse(args);
    call.app = &app;
    return call;
}

// Milliseconds from submit to answer of one get_config.
double get_config_ms(cmd::Executor& executor, cmd::AppHandle& app) {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    const auto start = Clock::now();
    executor.submit(make_call(app, "get_config", "{}"), [&](std::optional<cmd::Reply>) {
        std::lock_guard lock(mutex);
        done = true;
        answered.notify_all();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double p50, p99, max;
};

Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[static_cast<std::size_t>(q * double(ms.size() - 1))]; };
    return {at(0.5), at(0.99), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const int burst = argc > 1 ? std::atoi(argv[1]) : 5000;
    char dir_template[] = "/tmp/ulvaro-bench-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    setenv("XDG_DATA_HOME", dir, 1);

    cmd::AppHandle app;
    app.states.manage(std::make_shared<mcp::McpManager>());
    auto* executor = new cmd::Executor();  // lives until the process ends

    (void)get_config_ms(*executor, app);  // writes the defaults once
    std::vector<double> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(get_config_ms(*executor, app));

    std::atomic<int> saves_left{burst};
    for (int i = 0; i < burst; ++i)
        executor->submit(make_call(app, "mcp_save",
                                   R"({"config":{"id":"s)" + std::to_string(i % 50) +
                                       R"(","name":"n","transport":"http",)"
                                       R"("endpoint":"http://127.0.0.1:9","enabled":true}})"),
                         [&](std::optional<cmd::Reply>) { --saves_left; });
    // One get_config every 2 ms, whether or not the last one was answered, so
    // a call that waits long shows in every sample taken meanwhile.
    std::mutex busy_mutex;
    std::condition_variable busy_cv;
    std::vector<double> busy;
    int sent = 0;
    const auto burst_start = Clock::now();
    while (saves_left > 0) {
        const auto start = Clock::now();
        ++sent;
        executor->submit(make_call(app, "get_config", "{}"), [&, start](std::optional<cmd::Reply>) {
            std::lock_guard lock(busy_mutex);
            busy.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            busy_cv.notify_all();
        });
        std::this_thread::sleep_until(start + std::chrono::milliseconds(2));
    }
    const double burst_s = std::chrono::duration<double>(Clock::now() - burst_start).count();
    {
        std::unique_lock lock(busy_mutex);
        busy_cv.wait(lock, [&] { return busy.size() == static_cast<std::size_t>(sent); });
    }
    const Figures a = figures(idle), b = figures(busy);
    std::printf("get_config through the executor, %d mcp_save under way (%.1f s):\n", burst,
                burst_s);
    std::printf("%-22s %8s %8s %8s %8s\n", "", "samples", "p50 ms", "p99 ms", "max ms");
    std::printf("%-22s %8zu %8.2f %8.2f %8.2f\n", "idle (baseline)", idle.size(), a.p50, a.p99,
                a.max);
    std::printf("%-22s %8zu %8.2f %8.2f %8.2f\n", "during the burst", busy.size(), b.p50, b.p99,
                b.max);
    std::printf("ratio burst/idle: p50 %.1fx, p99 %.1fx; target: p99 within 50 ms\n", b.p50 / a.p50,
                b.p99 / a.p99);
    std::filesystem::remove_all(dir);
    std::fflush(nullptr);
    _Exit(0);  // the executor's threads are never joined
}
