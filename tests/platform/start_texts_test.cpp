// What a program start refuses before anything runs, and how a program that
// cannot be run is told from one that is not there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/pty.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
using namespace std::string_literals;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Start {
    std::string program;
    std::vector<std::string> args;
    std::optional<fs::path> cwd;
};

// Each way of starting a program, answering "" when it started or the error.
// The detached start takes no working directory.
struct Starter {
    const char* name;
    std::function<std::string(const Start&)> start;
    bool takes_cwd = true;
};

std::string error_or_empty(const Status& s) {
    return s ? std::string() : s.error();
}

const Starter kStarters[] = {
    {"run_program",
     [](const Start& s) {
         auto r = platform::run_program(s.program, s.args, {.cwd = s.cwd, .stdin_data = {}});
         return r ? std::string() : r.error();
     }},
    {"spawn_piped",
     [](const Start& s) {
         auto c = platform::spawn_piped(s.program, s.args, {.cwd = s.cwd, .stdin_data = {}});
         if (!c) return c.error();
         (void)c->wait();
         return std::string();
     }},
    {"spawn_detached_program",
     [](const Start& s) {
         return error_or_empty(platform::spawn_detached_program(s.program, s.args));
     },
     false},
    {"pty_spawn",
     [](const Start& s) {
         auto pair = platform::pty_open({});
         if (!pair) return pair.error();
         platform::PtyCommand command(s.program);
         for (const auto& a : s.args) command.arg(a);
         if (s.cwd) command.cwd(*s.cwd);
         auto child = platform::pty_spawn(command, pair->slave);
         if (!child) return child.error();
         // Releasing the child kills it: first read to the end of its output.
         pair->slave = {};
         auto reader = pair->master.clone_reader();
         std::uint8_t buf[256];
         while (reader && reader->read(buf, sizeof buf).value_or(0) > 0) {
         }
         return std::string();
     }},
};

}  // namespace

TEST(StartTexts, ANulByteInAnyFieldIsRefusedBeforeAnythingRuns) {
    TempDir dir;
    const fs::path marker = dir / "ran";
    // Cut at the NUL, each of these would still run `touch <marker>`.
    const std::string touch = "touch '" + marker.string() + "'";
    struct Case {
        Start start;
        const char* error;
    } cases[] = {
        {{"sh\0-x"s, {"-c", touch}, {}}, "program contains a NUL byte"},
        {{"/bin/sh\0"s, {"-c", touch}, {}}, "program contains a NUL byte"},
        {{"sh", {"-c", touch + "\0; false"s}, {}}, "argument contains a NUL byte"},
        {{"sh", {"-c", touch, "\0"s}, {}}, "argument contains a NUL byte"},
        {{"sh", {"-c", touch}, dir.path().string() + "\0/elsewhere"s},
         "working directory contains a NUL byte"},
    };
    for (const Starter& starter : kStarters) {
        for (const Case& c : cases) {
            if (c.start.cwd && !starter.takes_cwd) continue;
            const std::string what = std::string(starter.name) + " " + c.error;
            EXPECT_EQ(starter.start(c.start), c.error) << what;
            EXPECT_FALSE(fs::exists(marker)) << what << ": the program ran";
        }
    }
    // The same start without the NUL runs (the marker is the proof).
    for (const Starter& starter : kStarters) {
        fs::remove(marker);
        ASSERT_EQ(starter.start({"sh", {"-c", touch}, dir.path()}), "") << starter.name;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(fs::exists(marker)) << starter.name << " did not run the program within 20 s";
    }
}

TEST(StartTexts, AFileThatMayNotRunIsPermissionDenied) {
    TempDir dir;
    const fs::path plain = dir / "tool";
    test::write_file(plain, "#!/bin/sh\necho ran\n");
    ::chmod(plain.c_str(), 0644);
    fs::create_directories(dir / "folder");
    const std::string denied = "Permission denied (os error 13)";
    const std::string missing = "No such file or directory (os error 2)";

    EXPECT_EQ(platform::resolve_program(plain.string()).error(), denied);
    EXPECT_EQ(platform::resolve_program((dir / "folder").string()).error(), denied);
    EXPECT_EQ(platform::resolve_program((dir / "absent").string()).error(), missing);

    // On PATH: a file that may not run is found, as execvp finds it, unless an
    // executable one of that name comes after it.
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (dir.path().string() + ":/bin:/usr/bin").c_str(), 1);
    EXPECT_EQ(platform::resolve_program("tool").error(), denied);
    EXPECT_EQ(platform::resolve_program("tool.exe").error(), denied);
    EXPECT_EQ(platform::resolve_program("no-such-tool-here").error(), missing);
    test::write_file(dir / "sh", "not a program\n");
    EXPECT_EQ(platform::resolve_program("sh").value(), platform::find_program("sh").value());
    EXPECT_NE(platform::resolve_program("sh").value(), dir / "sh");
    if (old)
        ::setenv("PATH", saved.c_str(), 1);
    else
        ::unsetenv("PATH");

    for (const Starter& starter : kStarters)
        EXPECT_EQ(starter.start({plain.string(), {}, {}}), denied) << starter.name;
}
