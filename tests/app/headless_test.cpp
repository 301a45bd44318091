#include "support/headless.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace {

using ulvaro::test::HeadlessShell;
using ulvaro::test::TempDir;

TEST(Headless, AnswersCallsAndStreamsChannels) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    auto created = app.call(
        "pty_create",
        R"({"options":{"command":"/bin/sh","args":["-c","printf 'hello from pty'"],"cols":80,"rows":24},"onOutput":{"channel":5}})");
    ASSERT_TRUE(created) << created.error();
    auto msgs = app.wait_channel(5, [](const auto& m) { return !m.empty(); });
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.front().front(), '[');  // byte arrays

    auto unknown = app.call("no_such", "{}");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Command no_such not found");
    auto bad =
        app.call("pty_create", R"({"options":{"command":"x","cols":1,"rows":1},"onOutput":7})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("invalid args `onOutput` for command `pty_create`"),
              std::string::npos)
        << bad.error();
}

TEST(Headless, DeliversEventsFromTheWatchers) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    // The watcher's first reading may come after a write; write again until one is seen.
    std::optional<std::string> payload;
    for (int attempt = 0; attempt < 20 && !payload; ++attempt) {
        auto saved = app.call("set_config", R"({"partial":{"fontSize":17}})");
        ASSERT_TRUE(saved) << saved.error();
        payload = app.wait_event("config:changed", std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(payload) << app.stderr_text();
    EXPECT_NE(payload->find("\"fontSize\":17"), std::string::npos) << *payload;
}

}  // namespace

namespace {

// Saves and starts an MCP server that starts a job of its own; answers the
// pids of the two once the server has written them.
std::vector<pid_t> start_server_with_job(HeadlessShell& app, const TempDir& home,
                                         const std::string& id) {
    const auto pid_file = home / (id + ".pids");
    const std::string config = R"({"config":{"id":")" + id +
                               R"(","name":"n","transport":"stdio",)" +
                               R"("command":"/bin/sh","args":["-c","sleep 600 & echo $$ $! > )" +
                               pid_file.string() + R"(.part && mv )" + pid_file.string() +
                               R"(.part )" + pid_file.string() + R"(; wait"],"enabled":true}})";
    auto saved = app.call("mcp_save", config);
    EXPECT_TRUE(saved) << saved.error();
    auto started = app.call("mcp_start", R"({"id":")" + id + "\"}");
    EXPECT_TRUE(started) << started.error();
    for (int i = 0; i < 1000 && !std::filesystem::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<pid_t> pids;
    std::istringstream in(std::filesystem::exists(pid_file) ? ulvaro::test::read_file(pid_file)
                                                            : "");
    for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    EXPECT_EQ(pids.size(), 2u) << "server " << id << " did not report its pid and its job's";
    return pids;
}

// However the app ends, the MCP servers it started end too, with the jobs
// they started; a request to end leaves the status the signal gives.
TEST(Headless, NoMcpServerOutlivesTheApp) {
    struct Case {
        const char* how;
        int signal;  // 0: its input ends
        int status;
    };
    const Case cases[] = {
        {"input ends", 0, 0},
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGINT", SIGINT, 128 + SIGINT},
        {"SIGHUP (a logout)", SIGHUP, 128 + SIGHUP},
        {"SIGKILL", SIGKILL, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir home;
        HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
        std::vector<pid_t> started;
        for (const char* id : {"one", "two"})
            for (pid_t pid : start_server_with_job(app, home, id)) started.push_back(pid);
        ASSERT_EQ(started.size(), 4u);
        if (c.signal)
            ::kill(app.pid(), c.signal);
        else
            app.close_stdin();
        EXPECT_EQ(app.wait_exit(), std::optional<int>(c.status)) << "the app did not end so";
        EXPECT_TRUE(ulvaro::test::processes_end_within(started, std::chrono::seconds(10)))
            << "a server or its job outlived the app";
        for (pid_t pid : started) ::kill(pid, SIGKILL);  // never left behind by a failure
    }
}

// Temporaries that writes cut short by a crash left behind go at the next
// start, in every folder written that way; a recent one stays.
TEST(Headless, RemovesStaleTemporariesAtStart) {
    TempDir home;
    const auto data = home / "Ulvaro";
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::filesystem::path stale[] = {
        data / "config.json.0123456789ab.tmp",
        data / "themes" / "dark.toml.abcdefghijkl.tmp",
        data / "shell-integration" / "ulvo.bash.z0y1x2w3v4u5.tmp",
    };
    const auto fresh = data / "session.json.0123456789ab.tmp";
    for (const auto& p : stale) {
        std::filesystem::create_directories(p.parent_path());
        ulvaro::test::write_file(p, "cut");
        std::filesystem::last_write_time(p, now - std::chrono::hours(1));
    }
    ulvaro::test::write_file(fresh, "under way");
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    ASSERT_TRUE(app.call("history_search", R"({"query":"","limit":1})"));  // started
    for (const auto& p : stale) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

}  // namespace
