#pragma once
// config.json: reading with the version migration, first-run defaults,
// safe replacement on save, the shallow merge of set_config, and the
// watcher that announces outside edits as "config:changed".
//
// Each operation has a form on an explicit data directory and one on
// app_data_dir(). Nothing is cached: every load re-reads the file.
#include <filesystem>
#include <memory>

#include "commands/call.hpp"
#include "config/model.hpp"
#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::config {

inline constexpr const char* kConfigChangedEvent = "config:changed";

std::filesystem::path config_path();  // app_data_dir()/config.json
std::filesystem::path config_path(const std::filesystem::path& data_dir);

// The indented file text of a configuration (no line feed after the last brace).
std::string config_file_text(const AppConfig& config);

// Reads, migrates and validates; never writes.
Result<AppConfig> read_config_file(const std::filesystem::path& path);
Result<AppConfig> read_config_file();

// The configuration the file holds now, or the defaults when it is missing
// or cannot be read; never writes or moves a file. For reads in passing (the
// drop-down window, the history's exclusions), which must not take a file
// being edited by hand from under its editor.
AppConfig current_config(const std::filesystem::path& path);
AppConfig current_config();

// Makes sure the built-in themes exist, then reads the file, or writes and
// returns the defaults when there is none. A file that cannot be read for
// what it holds (not JSON, not UTF-8, too big, a value refused) is moved
// aside as config.json.damaged-<UTC stamp>, and the app goes on from
// config.json.bak when that reads, else from the defaults, written back as
// config.json; the user is told once. A file the system will not let us
// read is left as it is, and its error is the answer.
Result<AppConfig> load_config(const std::filesystem::path& data_dir);
Result<AppConfig> load_config();

// Validates, then replaces the file through config.json.tmp, keeping the
// previous text in config.json.bak. A text the next load would refuse (over
// the read limit) is refused, and nothing is written.
Status save_config(const std::filesystem::path& path, const AppConfig& config);
Status save_config(const AppConfig& config);

Result<AppConfig> get_config(const std::filesystem::path& data_dir);
// Loads, merges the members of `partial` over the loaded object (a given list
// replaces the whole list), reads, saves and returns the result.
Result<AppConfig> set_config(const std::filesystem::path& data_dir, const json::Value& partial);

// The body of the watcher thread: every 750 ms, when the file's last-write
// time has changed, reads it and emits "config:changed" to every window.
// An invalid file is only logged and left where it is: it is most likely an
// edit still under way in the user's editor. Never returns.
[[noreturn]] void config_watcher(std::shared_ptr<cmd::EventSink> events,
                                 std::filesystem::path path);
[[noreturn]] void config_watcher(const cmd::AppHandle& app, std::filesystem::path path);

}  // namespace ulvaro::config
