// Standard error that nobody reads, or whose reader is gone, never stops the
// app: lines it cannot take are dropped there, the log file gets them all.
#include <gtest/gtest.h>

#include <string>

#include "json/write.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using ulvaro::test::HeadlessOptions;
using ulvaro::test::HeadlessShell;
using ulvaro::test::TempDir;

std::string session_of(const std::string& program) {
    return R"({"options":{"command":)" + ulvaro::json::quote(program) +
           R"(,"args":["600"],"cols":80,"rows":24},"onOutput":{"channel":1}})";
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Each session logs a line as it is created and one as it is killed.
void create_and_kill(HeadlessShell& app, const std::string& program, int sessions) {
    for (int i = 0; i < sessions; ++i) {
        auto id = app.call("pty_create", session_of(program), 10s);
        ASSERT_TRUE(id) << "session " << i << ": " << id.error();
        ASSERT_TRUE(app.call("pty_kill", R"({"sessionId":)" + *id + "}", 10s)) << "session " << i;
    }
}

// The folder has no repository, so no program runs before the first call.
HeadlessOptions options(const TempDir& home, HeadlessOptions::Stderr mode) {
    return {.cwd = home.path(), .stderr_mode = mode};
}

TEST(StandardStreams, AStderrReaderThatGoesAwayNeverEndsTheApp) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}},
                      options(home, HeadlessOptions::Stderr::Closed));
    EXPECT_TRUE(app.call("get_config", "{}", 10s));
    create_and_kill(app, "sleep", 3);
    EXPECT_TRUE(app.running());
    app.close_stdin();
    EXPECT_EQ(app.wait_exit(20s), 0);
}

TEST(StandardStreams, AFullStderrNeverBlocksAndTheLogFileGetsEveryLine) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}},
                      options(home, HeadlessOptions::Stderr::Unread));
    // A long path makes long lines: the pipe is full after a few dozen.
    std::string sleep = "/bin/";
    for (int i = 0; i < 1000; ++i) sleep += "./";
    sleep += "sleep";
    create_and_kill(app, sleep, 100);
    const std::string log = ulvaro::test::read_file(home / "Ulvaro" / "logs" / "ulvo.log");
    EXPECT_EQ(count(log, "PTY session created"), 100u);
    EXPECT_EQ(count(log, "PTY session killed"), 100u);
}

}  // namespace
