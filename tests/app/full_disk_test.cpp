// Every file the app writes, written while the disk takes no more than a few
// bytes per file (a real write failure, from the file-size limit in a child
// process): the write fails, the previous file stays whole, no temporary is
// left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "config/config_file.hpp"
#include "config/model.hpp"
#include "config/themes.hpp"
#include "mcp/servers.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"
#include "support/themes.hpp"

namespace {

using namespace ulvaro;
namespace fs = std::filesystem;

// Runs the write in a child whose files cannot grow past `limit` bytes;
// true when the write reported success.
bool write_under_limit(rlim_t limit, const std::function<Status()>& write) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        _exit(write() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every file below the folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out[fs::relative(e.path(), dir).string()] = test::read_file(e.path());
    return out;
}

mcp::McpServerConfig server(const std::string& id) {
    return {id, id, "stdio", "/bin/sh", {"-c", "exit 0"}, std::nullopt, true};
}

TEST(FullDisk, FailedWritesLeaveThePreviousFilesWhole) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& data)> before;  // written without a limit
        std::function<Status(const fs::path& data)> write;
    };
    const Case cases[] = {
        {"mcp_list", [](const fs::path&) { ASSERT_TRUE(mcp::save_server(server("a"))); },
         [](const fs::path&) { return mcp::save_server(server("b")); }},
        {"config",
         [](const fs::path& data) {
             ASSERT_TRUE(config::save_config(data / "config.json", config::default_app_config()));
         },
         [](const fs::path& data) {
             auto c = config::default_app_config();
             c.fontSize = 20;
             return config::save_config(data / "config.json", c);
         }},
        {"theme",
         [](const fs::path& data) {
             ASSERT_TRUE(config::theme_save(data / "themes", "mine", test::plain_theme("#111111")));
         },
         [](const fs::path& data) {
             return config::theme_save(data / "themes", "mine", test::plain_theme("#222222"));
         }},
        {"built_in_themes_of_a_first_start", [](const fs::path&) {},
         [](const fs::path& data) { return config::ensure_builtin_themes(data / "themes"); }},
        {"any_file", [](const fs::path& data) { test::write_file(data / "exported.txt", "old"); },
         [](const fs::path& data) {
             return platform::replace_file(data / "exported.txt", std::string(4096, 'x'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        const fs::path data = home / "Ulvaro";
        fs::create_directories(data);
        c.before(data);
        const auto before = snapshot(data);
        EXPECT_FALSE(write_under_limit(64, [&] { return c.write(data); }));
        EXPECT_EQ(snapshot(data), before);
    }
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
