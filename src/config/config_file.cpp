#include "config/config_file.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "app/data_dir.hpp"
#include "config/file_io.hpp"
#include "config/themes.hpp"
#include "core/os_error.hpp"
#include "core/pattern.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace ulvaro::config {
namespace {

constexpr const char* kLogTarget = "ulvaro_lib::config";

std::filesystem::path sibling(const std::filesystem::path& path, const char* extension) {
    auto p = path;
    p.replace_extension(extension);
    return p;
}

// Absent, 0, or anything but a non-negative integer reads as version 1; a
// newer version is refused before the record is read.
Status migrate_version(json::Value& root) {
    const json::Value* v = root.find("configVersion");
    if (v && v->kind == json::Kind::UInt) {
        if (v->uint_value > 1)
            return fail(fmt::format("config version {} is newer than this application supports",
                                    v->uint_value));
        if (v->uint_value == 1) return {};
    }
    root.set("configVersion", json::Value::from_uint(1));
    return {};
}

std::optional<std::filesystem::file_time_type> last_write(const std::filesystem::path& path) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

}  // namespace

std::filesystem::path config_path(const std::filesystem::path& data_dir) {
    return data_dir / "config.json";
}
std::filesystem::path config_path() {
    return config_path(app_data_dir());
}

std::string config_file_text(const AppConfig& config) {
    return json::pretty(write_app_config_json(config));
}

Result<AppConfig> read_config_file(const std::filesystem::path& path) {
    auto text = read_file_text(path);
    if (!text) return fail(text.error());
    auto root = json::parse(*text);
    if (!root) return fail(root.error());
    if (!root->is_object()) return fail("config root must be an object");
    if (auto s = migrate_version(*root); !s) return fail(s.error());
    auto config = read_app_config(*root);
    if (!config) return config;
    if (auto s = validate_config(*config); !s) return fail(s.error());
    return config;
}
Result<AppConfig> read_config_file() {
    return read_config_file(config_path());
}

namespace {

// Commands run on several worker threads at once; two saves sharing one
// config.json.tmp, or a load seeing no file while another writes the
// defaults, must not interleave. The watcher only reads and takes no lock.
std::recursive_mutex& file_lock() {
    static std::recursive_mutex m;
    return m;
}

}  // namespace

Result<AppConfig> load_config(const std::filesystem::path& data_dir) {
    std::lock_guard lock(file_lock());
    if (auto s = ensure_builtin_themes(data_dir / "themes"); !s) return fail(s.error());
    auto path = config_path(data_dir);
    if (metadata_readable(path)) return read_config_file(path);
    AppConfig defaults = default_app_config();
    if (auto s = save_config(path, defaults); !s) return fail(s.error());
    return defaults;
}
Result<AppConfig> load_config() {
    return load_config(app_data_dir());
}

Status save_config(const std::filesystem::path& path, const AppConfig& config) {
    std::lock_guard lock(file_lock());
    if (auto s = validate_config(config); !s) return s;
    const std::string text = config_file_text(config);
    const auto bak = sibling(path, "json.bak");
    if (metadata_readable(path))
        (void)platform::copy_file_replacing(
            path, bak);  // a missing backup is no reason to refuse the save
    auto parent = path.parent_path();
    if (path.empty() || parent == path) return fail("config path has no parent");
    if (!parent.empty())
        if (auto s = platform::create_private_dir_all(parent); !s) return s;
    // The temporary is renamed over the file in one step, so readers never
    // find it missing; the previous text is already in the backup.
    return replace_file_bytes(path, text);
}
Status save_config(const AppConfig& config) {
    return save_config(config_path(), config);
}

Result<AppConfig> get_config(const std::filesystem::path& data_dir) {
    return load_config(data_dir);
}

Result<AppConfig> set_config(const std::filesystem::path& data_dir, const json::Value& partial) {
    std::lock_guard lock(file_lock());  // load, merge and save as one step
    auto loaded = load_config(data_dir);
    if (!loaded) return loaded;
    json::Value merged = config_value(*loaded);
    if (!partial.is_object()) return fail("config update must be an object");
    for (const auto& [key, value] : partial.members) merged.set(key, value);
    auto config = read_app_config(merged);
    if (!config) return config;
    // Patterns the file already holds are not this change's fault; new ones
    // that could never match are refused before they are stored.
    if (partial.find("historyExcludePatterns"))
        for (const auto& pattern : config->historyExcludePatterns)
            if (auto re = compile_pattern(pattern); !re->ok())
                return fail(fmt::format("invalid history exclude pattern {}: {}",
                                        json::quote(pattern), re->error()));
    if (auto s = save_config(config_path(data_dir), *config); !s) return fail(s.error());
    return config;
}

namespace {

template <class SinkOf>
[[noreturn]] void watch_config(const SinkOf& sink_of, const std::filesystem::path& path) {
    auto seen = last_write(path);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(750));
        auto now = last_write(path);
        if (!now || now == seen) continue;
        seen = now;
        auto config = read_config_file(path);
        if (!config) {
            logging::warn(kLogTarget, "ignored invalid config change", {{"error", config.error()}});
            continue;
        }
        cmd::EventSink* events = sink_of();
        Status sent = events ? events->emit(kConfigChangedEvent, write_app_config_json(*config))
                             : Status(fail("no event sink"));
        if (!sent)
            logging::warn(kLogTarget, "failed to emit config change", {{"error", sent.error()}});
    }
}

}  // namespace

void config_watcher(std::shared_ptr<cmd::EventSink> events, std::filesystem::path path) {
    watch_config([&] { return events.get(); }, path);
}

// The handle lives for the whole process; its sink is looked up at each emit
// so a shell that installs it later is still reached.
void config_watcher(const cmd::AppHandle& app, std::filesystem::path path) {
    watch_config([&] { return app.events.get(); }, path);
}

}  // namespace ulvaro::config
