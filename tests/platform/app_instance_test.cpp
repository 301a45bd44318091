// The session's one instance per id, between real processes on a private
// session bus: a later start's request is handled by the running one before
// the start hears back, and an id of its own or no bus at all makes no
// hand-over.
#include "platform/app_instance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/bounded.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ulvaro;
using namespace std::chrono_literals;
using platform::InstanceRole;
namespace fs = std::filesystem;

const char* role_name(const Result<InstanceRole>& role) {
    if (!role) return "error";
    switch (*role) {
        case InstanceRole::primary: return "primary";
        case InstanceRole::handed_over: return "handed_over";
        case InstanceRole::no_session: return "no_session";
    }
    return "?";
}

std::string run_bounded_or(const std::function<std::string()>& body) {
    return test::run_bounded(body, 40s).value_or("hung or crashed");
}

// A claim in a child process of its own, as a later start makes it.
std::string claim_in_child(const std::string& id, const std::string& send) {
    return run_bounded_or([&] { return role_name(platform::claim_instance(id, {}, send)); });
}

class SessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        auto bus = test::run_shell("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const auto nl = bus.out.find('\n');
        ASSERT_TRUE(bus.status == 0 && nl != std::string::npos) << "dbus-daemon did not start";
        bus_pid_ = std::atoi(bus.out.c_str() + nl + 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.out.substr(0, nl).c_str(), 1);
    }
    void TearDown() override {
        if (primary_ > 0) {
            ::kill(primary_, SIGKILL);
            ::waitpid(primary_, nullptr, 0);
        }
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // The running instance: a child that claims `id`, says so in a file and
    // serves its loop; its request appends its name to `handled`.
    void start_primary(const std::string& id, const fs::path& ready, const fs::path& handled) {
        primary_ = ::fork();
        ASSERT_GE(primary_, 0);
        if (primary_ == 0) {
            const platform::InstanceRequest accepts[] = {
                {"ping", [handled] { test::write_file(handled, "ping"); }}};
            auto role = platform::claim_instance(id, accepts, "unused");
            test::write_file(ready, role_name(role));
            GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
            g_main_loop_run(loop);
            _exit(0);
        }
        for (int i = 0; i < 2000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(ready)) << "the primary did not claim its id within 20 s";
        ASSERT_EQ(test::read_file(ready), "primary");
    }

    pid_t bus_pid_ = -1;
    pid_t primary_ = -1;
};

TEST_F(SessionBus, ALaterStartHandsOverAndHearsBackOnceTheRequestRan) {
    test::TempDir dir;
    start_primary("com.ulvaro.app.ftest", dir / "ready", dir / "handled");

    const fs::path handled = dir / "handled";
    EXPECT_EQ(run_bounded_or([&] {
                  auto role = platform::claim_instance("com.ulvaro.app.ftest", {}, "ping");
                  return std::string(role_name(role)) +
                         (fs::exists(handled) ? " after the request ran" : " too early");
              }),
              "handed_over after the request ran");
    // Another folder's id meets nobody.
    EXPECT_EQ(claim_in_child("com.ulvaro.app.fother", "ping"), "primary");
    // A request the running one does not know fails the start.
    EXPECT_EQ(claim_in_child("com.ulvaro.app.ftest", "no-such-request"), "error");
}

TEST(NoSessionBus, NothingIsHandedOver) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    EXPECT_EQ(claim_in_child("com.ulvaro.app.ftest", "ping"), "no_session");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
