#include "support/headless.hpp"

#include <gtest/gtest.h>

#include <optional>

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
