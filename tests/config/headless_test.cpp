#include "support/headless.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "config/model.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void bump_mtime(const fs::path& p, int seconds) {
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds));
}

bool wait_for_stderr(test::HeadlessShell& app, const std::string& needle) {
    auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        if (app.stderr_text().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The watcher as the running app has it: started at setup, announcing
// through the app's event path.
TEST(ConfigHeadless, WatcherAnnouncesEditsAndSaves) {
    test::TempDir home;
    test::HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    const fs::path file = home / "Ulvaro" / "config.json";
    auto first = app.call("get_config");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(fs::exists(file));

    // A touch, same content. The watcher takes its first reading when its
    // thread gets going, which on a busy machine may be after the touch:
    // touch again until one is seen.
    std::optional<std::string> touched;
    for (int attempt = 0; attempt < 10 && !touched; ++attempt) {
        bump_mtime(file, 5);
        touched = app.wait_event("config:changed", 3s);
    }
    ASSERT_TRUE(touched) << app.stderr_text();
    EXPECT_EQ(*touched, write_app_config_json(default_app_config()));

    test::write_file(file, R"({"cursorStyle": "beam"})");
    bump_mtime(file, 10);
    EXPECT_TRUE(wait_for_stderr(app,
                                " WARN ulvaro_lib::config: ignored invalid config change "
                                "error=cursorStyle must be block, bar, or underline"))
        << app.stderr_text();
    // Most likely an edit still under way: it stays where the editor has it.
    EXPECT_EQ(test::read_file(file), R"({"cursorStyle": "beam"})");
    EXPECT_EQ(app.call("take_notices").value_or("no reply"), "[]");

    test::write_file(file, "{}");
    bump_mtime(file, 15);
    auto repaired = app.wait_event("config:changed", 15s);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(*repaired, write_app_config_json(default_app_config()))
        << "the invalid edit was never announced";

    auto saved = app.call("set_config", R"({"partial":{"fontSize":16}})");
    ASSERT_TRUE(saved) << saved.error();
    auto after_save = app.wait_event("config:changed", 15s);
    ASSERT_TRUE(after_save);
    EXPECT_EQ(*after_save, *saved);
    EXPECT_NE(test::read_file(file).find("\"fontSize\": 16.0,"), std::string::npos);
}

// Found damaged at start, the file goes aside before the page asks for
// anything, and the window is told once.
TEST(ConfigHeadless, DamagedFileAtStartIsSetAside) {
    test::TempDir home;
    const fs::path data = home / "Ulvaro";
    fs::create_directories(data);
    auto saved = default_app_config();
    saved.fontSize = 20;
    test::write_file(data / "config.json", "{\"fontSize\": 20,");
    test::write_file(data / "config.json.bak", write_app_config_json(saved));

    test::HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    auto told = app.call("take_notices");
    ASSERT_TRUE(told) << told.error();
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().starts_with("config.json.damaged-"))
            aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u) << *told;
    EXPECT_EQ(test::read_file(aside[0]), "{\"fontSize\": 20,");
    EXPECT_EQ(*told,
              "[\"Your settings file config.json could not be read (EOF while parsing an "
              "object at line 1 column 16). It was moved to " +
                  aside[0].string() +
                  ", and Ulvaro went on with the settings saved in config.json.bak.\"]");
    EXPECT_EQ(app.call("get_config").value_or("no reply"), write_app_config_json(saved));
    EXPECT_EQ(app.call("take_notices").value_or("no reply"), "[]");
}

}  // namespace
}  // namespace ulvaro::config
