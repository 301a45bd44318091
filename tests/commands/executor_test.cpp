// A call whose thread cannot start fails with the system's text instead of
// waiting forever, and the next call tries again.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using ulvaro::test::HeadlessShell;
using ulvaro::test::TempDir;

// The process's address space in bytes.
rlim_t address_space(pid_t pid) {
    // VmSize in the status file is given in kibibytes, hence the multiplication by 1024; 0 means
    // the line was not found.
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
    // Saves the current address-space limit so it can be put back right after the refused call,
    // whatever that call returns.
    ASSERT_EQ(prlimit(app.pid(), RLIMIT_AS, nullptr, &normal), 0);
    const rlim_t used = address_space(app.pid());
    ASSERT_GT(used, 0u);
    // The new soft limit is the space already in use plus 1 MiB (1u << 20), and the original hard
    // limit is kept so the soft limit can be raised again.
    const rlimit tight{used + (1u << 20), normal.rlim_max};
    ASSERT_EQ(prlimit(app.pid(), RLIMIT_AS, &tight, nullptr), 0);
    auto refused = app.call("pty_write", write, 10s);
    // The limit is restored before any assertion on the reply, so a failing check cannot leave the
    // app short of address space for the rest of the test.
    ASSERT_EQ(prlimit(app.pid(), RLIMIT_AS, &normal, nullptr), 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Resource temporarily unavailable (os error 11)");

    // With room again the same keystrokes go through.
    EXPECT_EQ(app.call("pty_write", write, 10s).value_or("no answer"), "null");
    // The session was created with onOutput channel 1, so its output arrives there; any non-empty
    // message counts as the keystrokes getting through.
    auto out = app.wait_channel(
        1, [](const auto& m) { return !m.empty(); }, 20s);
    EXPECT_FALSE(out.empty()) << "the keystrokes never reached the session";
    app.call("pty_kill", R"({"sessionId":)" + *id + "}", 10s);
}

}  // namespace

namespace {

// Counts the entries under the process's task directory, one per thread.
std::size_t threads_of(pid_t pid) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++n;
    return n;
}

TEST(Executor, WritesToSessionsThatDoNotExistCostNoThread) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    ASSERT_TRUE(app.call("get_config", "{}", 10s));
    const std::size_t before = threads_of(app.pid());
    std::vector<long long> ids;
    // All 2000 writes are sent before any reply is read, so they are in flight together.
    for (int i = 0; i < 2000; ++i)
        ids.push_back(app.send(
            "pty_write", R"({"sessionId":"bogus-)" + std::to_string(i) + R"(","bytes":[104]})"));
    for (int i = 0; i < 2000; ++i) {
        auto r = app.reply(ids[static_cast<std::size_t>(i)], 30s);
        ASSERT_FALSE(r) << "call " << i << " was not refused";
        ASSERT_EQ(r.error(), "no session bogus-" + std::to_string(i));
    }
    // Lanes keep their thread a while after their last call: none was made.
    EXPECT_LE(threads_of(app.pid()), before + 2);
}

// Queues 1000 saves spread over 50 ids, then one get_config. When that reply arrives, fewer than
// half of the saves may have been answered, which shows the quick call did not wait behind the
// whole burst.
TEST(Executor, ABurstOfSlowCallsDoesNotHoldUpQuickOnes) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    ASSERT_TRUE(app.call("get_config", "{}", 10s));
    constexpr int kBurst = 1000;
    std::vector<long long> saves;
    for (int i = 0; i < kBurst; ++i)
        saves.push_back(
            app.send("mcp_save", R"({"config":{"id":"s)" + std::to_string(i % 50) +
                                     R"(","name":"n","transport":"http",)"
                                     R"("endpoint":"http://127.0.0.1:9","enabled":true}})"));
    auto config = app.reply(app.send("get_config"), 120s);
    ASSERT_TRUE(config) << config.error();
    int done = 0;
    for (long long id : saves) done += app.answered(id) ? 1 : 0;
    // In turn with the burst, not behind it.
    EXPECT_LT(done, kBurst / 2);
    for (long long id : saves) {
        auto saved = app.reply(id, 120s);
        ASSERT_TRUE(saved) << saved.error();
    }
}

}  // namespace
