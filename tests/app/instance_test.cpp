// One app per data folder: a second start on a folder in use, back end or
// window app, is refused before it writes anything, and the lock goes with
// its holder, kill -9 included, even while a program it started lives on.
#include "app/instance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "support/headless.hpp"
#include "support/processes.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ulvaro;
using namespace std::chrono_literals;
using test::HeadlessShell;
using test::TempDir;
namespace fs = std::filesystem;

const HeadlessShell::Env kPlain = {{"NO_COLOR", "1"}, {"ULVARO_LOG", std::nullopt}};

// Every entry below the folder: its kind, size, last change and content.
std::map<std::string, std::string> everything_in(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string& d = out[fs::relative(e.path(), dir).string()];
        d = std::to_string(static_cast<int>(e.symlink_status().type())) + " " +
            std::to_string(e.last_write_time().time_since_epoch().count());
        if (e.is_regular_file()) d += " " + test::read_file(e.path());
    }
    return out;
}

// Answers once its start-up is done (a call needs the whole back end).
void wait_ready(HeadlessShell& app) {
    auto r = app.call("get_config");
    ASSERT_TRUE(r) << r.error() << app.stderr_text();
}

// What a second start on the folder does: its exit status and standard error.
struct Refusal {
    std::optional<int> status;
    std::string stderr_text;
};

TEST(OneInstance, ASecondStartOnAFolderInUseIsRefusedAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<Refusal(const fs::path& home)> start;
    };
    const Case cases[] = {
        {"the headless tool",
         [](const fs::path& home) {
             HeadlessShell second(home, kPlain);
             auto status = second.wait_exit(20s);
             return Refusal{status, second.stderr_text()};
         }},
        // Without a session bus, and before it needs a display.
        {"the window app",
         [](const fs::path& home) {
             auto r = test::run_shell(
                 "timeout 30 env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" + home.string() +
                 "' DBUS_SESSION_BUS_ADDRESS=disabled: NO_COLOR=1 " +
                 ULVARO_BINARY_DIR "/ulvaro 2>&1 >/dev/null");
             return Refusal{r.status, r.out};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        HeadlessShell first(home.path(), kPlain);
        wait_ready(first);
        const fs::path folder = home / "Ulvaro";
        const auto before = everything_in(folder);

        const Refusal second = c.start(home.path());
        EXPECT_EQ(second.status, 1) << second.stderr_text;
        EXPECT_EQ(second.stderr_text, "another Ulvaro is already using " + folder.string() + "\n");
        EXPECT_EQ(everything_in(folder), before) << "the refused start wrote in the folder";

        // The first goes on as before.
        wait_ready(first);
    }
}

TEST(OneInstance, TheLockGoesWithItsHolderKilledWhileItsProgramLivesOn) {
    TempDir home;
    const fs::path pid_file = home / "program.pid";
    pid_t program = -1;
    {
        HeadlessShell first(home.path(), kPlain);
        wait_ready(first);
        // A program that outlives the app: it ignores the hang-up of its terminal.
        auto created = first.call(
            "pty_create",
            R"({"options":{"command":"/bin/sh","args":["-c","trap '' HUP; echo $$ > )" +
                pid_file.string() + R"(.part && mv )" + pid_file.string() + R"(.part )" +
                pid_file.string() +
                R"( && exec sleep 600"],"cols":80,"rows":24},"onOutput":{"channel":1}})");
        ASSERT_TRUE(created) << created.error();
        for (int i = 0; i < 2000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(fs::exists(pid_file)) << "the program never wrote its pid";
        program = std::stoi(test::read_file(pid_file));
        ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
        EXPECT_EQ(first.wait_exit(20s), 128 + SIGKILL);
    }
    ASSERT_FALSE(test::process_ended(program)) << "the program should still run";

    HeadlessShell again(home.path(), kPlain);
    wait_ready(again);
    ::kill(program, SIGKILL);
    EXPECT_TRUE(test::processes_end_within({program}, 10s));
}

// The name later starts look for: one per folder, whatever path spells it.
TEST(OneInstance, TheInstanceIdNamesTheFolder) {
    TempDir home;
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.path().c_str(), 1);
    const fs::path standard = home / ".local" / "share" / "Ulvaro";
    fs::create_directories(home / "other" / "Ulvaro");
    fs::create_directory_symlink(home / "other", home / "link");

    EXPECT_EQ(app::instance_id(standard), "com.ulvaro.app");
    EXPECT_EQ(app::instance_id(home / ".local" / "share" / "." / "Ulvaro"), "com.ulvaro.app");
    const std::string other = app::instance_id(home / "other" / "Ulvaro");
    EXPECT_NE(other, "com.ulvaro.app");
    EXPECT_TRUE(other.starts_with("com.ulvaro.app.")) << other;
    EXPECT_TRUE(g_application_id_is_valid(other.c_str())) << other;
    EXPECT_EQ(app::instance_id(home / "link" / "Ulvaro"), other);
    EXPECT_EQ(app::instance_id(home / "other" / "Ulvaro" / ""), other);
    EXPECT_NE(app::instance_id(home / "third" / "Ulvaro"), other);

    if (old_home)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace
