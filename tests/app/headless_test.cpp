#include "support/headless.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

TEST(Headless, StopsTheMcpServersItStartedWhenItsInputEnds) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    std::vector<pid_t> servers;
    for (const char* id : {"one", "two"}) {
        const auto pid_file = home / (std::string(id) + ".pid");
        const std::string config = std::string(R"({"config":{"id":")") + id +
                                   R"(","name":"n","transport":"stdio",)" +
                                   R"("command":"/bin/sh","args":["-c","echo $$ > )" +
                                   pid_file.string() + R"(; exec sleep 600"],"enabled":true}})";
        ASSERT_TRUE(app.call("mcp_save", config));
        ASSERT_TRUE(app.call("mcp_start", std::string(R"({"id":")") + id + "\"}"));
        std::string text;
        for (int i = 0; i < 500 && text.empty(); ++i) {
            if (std::filesystem::exists(pid_file)) text = ulvaro::test::read_file(pid_file);
            if (text.empty() || text.back() != '\n') {
                text.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_FALSE(text.empty()) << "server " << id << " did not start";
        servers.push_back(static_cast<pid_t>(std::stol(text)));
    }
    app.close_stdin();
    ASSERT_TRUE(app.wait_exit()) << "the app did not exit";
    for (pid_t pid : servers) EXPECT_TRUE(ulvaro::test::process_ended(pid)) << pid;
    for (pid_t pid : servers) ::kill(pid, SIGKILL);  // never left behind by a failure
}

}  // namespace
