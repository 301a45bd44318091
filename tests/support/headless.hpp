#pragma once
// Drives a real ulvaro-headless process for integration tests.
//
//   ulvaro::test::TempDir home;
//   ulvaro::test::HeadlessShell app(home.path());           // XDG_DATA_HOME=home
//   auto r = app.call("history_search", R"({"query":"","limit":5})");
//   ASSERT_TRUE(r) << r.error();                           // *r: the ok JSON text
//   app.call("pty_create", R"({"onOutput":{"channel":7}})");
//   auto msgs = app.wait_channel(7, [](auto& m) { return m.size() >= 1; });
//   auto payload = app.wait_event("config:changed");
//
// The data directory is <data_home>/Ulvaro. A call answers with the "ok" JSON
// text or the "err" text; no answer within the timeout fails the test and
// returns "no reply". Channel messages and events are collected as they come.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace ulvaro::test {

using namespace std::chrono_literals;

// How the process is started, beyond its environment.
struct HeadlessOptions {
    // Its working directory; ours when unset.
    std::optional<std::filesystem::path> cwd;
    // Read: collected for stderr_text(). Unread: a pipe nobody reads, which
    // fills up. Closed: a pipe whose reading end is closed at once.
    enum class Stderr { Read, Unread, Closed } stderr_mode = Stderr::Read;
    // A program the process is started through, by absolute path with its
    // own arguments (the back end's path follows them): to start it with
    // fewer rights or tighter limits than the test has.
    std::vector<std::string> launcher = {};
};

class HeadlessShell {
public:
    // Extra variables override the inherited environment; an empty optional
    // value removes the variable.
    using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

    explicit HeadlessShell(const std::filesystem::path& data_home, const Env& extra_env = {},
                           const HeadlessOptions& options = {});
    ~HeadlessShell();  // closes standard input, waits a while, then kills
    HeadlessShell(const HeadlessShell&) = delete;
    HeadlessShell& operator=(const HeadlessShell&) = delete;

    // One command; args is a JSON object text.
    Result<std::string> call(std::string_view cmd, std::string_view args = "{}",
                             std::chrono::milliseconds timeout = 30s);
    // The same in two steps, so that several calls can be under way: send
    // gives the call's id, reply waits for its answer.
    long long send(std::string_view cmd, std::string_view args = "{}");
    Result<std::string> reply(long long id, std::chrono::milliseconds timeout = 30s);
    // Whether the call has been answered yet (the answer stays for reply).
    bool answered(long long id) const;

    // The messages received so far on a channel, each a JSON text.
    std::vector<std::string> channel_messages(long long channel) const;
    // Waits until pred holds for the channel's messages; returns them either way
    // (check pred again, or use the result) after the timeout.
    std::vector<std::string> wait_channel(
        long long channel, const std::function<bool(const std::vector<std::string>&)>& pred,
        std::chrono::milliseconds timeout = 30s);

    // The events received so far: (name, payload JSON).
    std::vector<std::pair<std::string, std::string>> events() const;
    // The payload of the first event of that name not yet taken by this call.
    std::optional<std::string> wait_event(std::string_view name,
                                          std::chrono::milliseconds timeout = 30s);

    // End of input: the process answers what it has read, then exits.
    void close_stdin();
    // The exit status (128 + signal when killed) once the process has ended.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s);
    // Everything the process wrote to standard error so far.
    std::string stderr_text() const;
    bool running() const;
    pid_t pid() const { return pid_; }

private:
    void read_stdout();
    void read_stderr();
    void handle_line(const std::string& line);
    bool write_line(const std::string& line);
    ssize_t read_some(int fd, char* buf, std::size_t size);

    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    long long next_id_ = 1;
    std::thread out_reader_, err_reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<long long, std::pair<bool, std::string>> replies_;
    std::map<long long, std::string> sent_;  // "cmd args" of calls not yet answered
    std::map<long long, std::vector<std::string>> channels_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::map<std::string, std::size_t> events_taken_;
    std::string stderr_;
    bool stdout_closed_ = false;
    bool stderr_closed_ = false;
    std::atomic<bool> stop_{false};
    std::optional<int> exit_status_;
    std::mutex write_mutex_;
};

}  // namespace ulvaro::test
