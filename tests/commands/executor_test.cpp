// A call whose thread cannot start fails with the system's text instead of
// waiting forever, and the next call tries again.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "json/parse.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using ulvaro::test::HeadlessShell;
using ulvaro::test::TempDir;

// The process's address space in bytes.
rlim_t address_space(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

TEST(Executor, ACallWhoseThreadCannotStartFailsWithTheSystemsText) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    auto id = app.call(
        "pty_create",
        R"({"options":{"command":"cat","cols":80,"rows":24},"onOutput":{"channel":1}})", 10s);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(app.call("get_config", "{}", 10s));
    const std::string write = R"({"sessionId":)" + *id + R"(,"bytes":[104,105,10]})";

    // Room for small allocations, none for another thread's stack.
    rlimit normal{};
    ASSERT_EQ(prlimit(app.pid(), RLIMIT_AS, nullptr, &normal), 0);
    const rlim_t used = address_space(app.pid());
    ASSERT_GT(used, 0u);
    const rlimit tight{used + (1u << 20), normal.rlim_max};
    ASSERT_EQ(prlimit(app.pid(), RLIMIT_AS, &tight, nullptr), 0);
    auto refused = app.call("pty_write", write, 10s);
    ASSERT_EQ(prlimit(app.pid(), RLIMIT_AS, &normal, nullptr), 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Resource temporarily unavailable (os error 11)");

    // With room again the same keystrokes go through.
    EXPECT_EQ(app.call("pty_write", write, 10s).value_or("no answer"), "null");
    auto out = app.wait_channel(
        1, [](const auto& m) { return !m.empty(); }, 20s);
    EXPECT_FALSE(out.empty()) << "the keystrokes never reached the session";
    app.call("pty_kill", R"({"sessionId":)" + *id + "}", 10s);
}

}  // namespace
