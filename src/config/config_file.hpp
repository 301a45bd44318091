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

// Makes sure the built-in themes exist, then reads the file, or writes and
// returns the defaults when there is none.
Result<AppConfig> load_config(const std::filesystem::path& data_dir);
Result<AppConfig> load_config();

// Validates, then replaces the file through config.json.tmp, keeping the
// previous text in config.json.bak.
Status save_config(const std::filesystem::path& path, const AppConfig& config);
Status save_config(const AppConfig& config);

Result<AppConfig> get_config(const std::filesystem::path& data_dir);
// Loads, merges the members of `partial` over the loaded object (a given list
// replaces the whole list), reads, saves and returns the result.
Result<AppConfig> set_config(const std::filesystem::path& data_dir, const json::Value& partial);

// The body of the watcher thread: every 750 ms, when the file's last-write
// time has changed, reads it and emits "config:changed" to every window.
// Never returns.
[[noreturn]] void config_watcher(std::shared_ptr<cmd::EventSink> events,
                                 std::filesystem::path path);
[[noreturn]] void config_watcher(const cmd::AppHandle& app, std::filesystem::path path);

}  // namespace ulvaro::config
