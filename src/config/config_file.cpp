#include "config/config_file.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "app/data_dir.hpp"
#include "config/file_io.hpp"
#include "config/themes.hpp"
#include "core/notices.hpp"
#include "core/os_error.hpp"
#include "core/pattern.hpp"
#include "core/text_util.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/set_aside.hpp"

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

namespace {

// What config.json may hold, applied alike to the bytes read and to the text
// about to be written, so that a save never leaves a file the next load
// refuses.
Result<AppConfig> config_from_bytes(std::string_view bytes) {
    if (bytes.size() > platform::kReadLimit) return fail(platform::kFileTooLarge);
    if (!text::is_valid_utf8(bytes)) return fail(kNotUtf8);
    auto root = json::parse(bytes);
    if (!root) return fail(root.error());
    if (!root->is_object()) return fail("config root must be an object");
    if (auto s = migrate_version(*root); !s) return fail(s.error());
    auto config = read_app_config(*root);
    if (!config) return config;
    if (auto s = validate_config(*config); !s) return fail(s.error());
    return config;
}

Status check_reads_back(const std::string& text) {
    if (text.size() > platform::kReadLimit)
        return fail(fmt::format(
            "settings not saved: config.json would be {} bytes, over its limit of {} bytes (4 MiB)",
            text.size(), platform::kReadLimit));
    if (auto back = config_from_bytes(text); !back)
        return fail(
            fmt::format("settings not saved: config.json would not read back ({})", back.error()));
    return {};
}

}  // namespace

Result<AppConfig> read_config_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return fail(bytes.error());
    return config_from_bytes(*bytes);
}
Result<AppConfig> read_config_file() {
    return read_config_file(config_path());
}

AppConfig current_config(const std::filesystem::path& path) {
    if (metadata_readable(path))
        if (auto config = read_config_file(path)) return *config;
    return default_app_config();
}
AppConfig current_config() {
    return current_config(config_path());
}

namespace {

// Commands run on several worker threads at once; two saves sharing one
// config.json.tmp, or a load seeing no file while another writes the
// defaults, must not interleave. The watcher only reads and takes no lock.
std::recursive_mutex& file_lock() {
    static std::recursive_mutex m;
    return m;
}

// config.json could not be read for what it holds: it goes aside under a
// name that says so, and the app goes on from config.json.bak when that
// reads, else from the defaults, telling the user once. A file that cannot
// be moved stays, and the reading's own text is the answer.
Result<AppConfig> recover_damaged(const std::filesystem::path& path, const std::string& reason) {
    auto moved = platform::set_aside_damaged(path);
    if (!moved) {
        logging::warn(kLogTarget, "failed to move damaged config aside",
                      {{"error", moved.error()}});
        return fail(reason);
    }
    auto backup = read_config_file(sibling(path, "json.bak"));
    const AppConfig config = backup ? *backup : default_app_config();
    auto saved = save_config(path, config);
    const std::string outcome =
        !saved   ? fmt::format("Ulvaro could not write new settings ({})", saved.error())
        : backup ? std::string("Ulvaro went on with the settings saved in config.json.bak")
                 : std::string("Ulvaro went on with the default settings");
    logging::warn(kLogTarget, "moved damaged config aside",
                  {{"error", reason}, {"path", moved->string()}});
    notices::add(fmt::format(
        "Your settings file config.json could not be read ({}). It was moved to {}, and {}.",
        reason, moved->string(), outcome));
    if (!saved) return fail(saved.error());
    return config;
}

}  // namespace

Result<AppConfig> load_config(const std::filesystem::path& data_dir) {
    std::lock_guard lock(file_lock());
    if (auto s = ensure_builtin_themes(data_dir / "themes"); !s) return fail(s.error());
    auto path = config_path(data_dir);
    if (!metadata_readable(path)) {
        AppConfig defaults = default_app_config();
        if (auto s = save_config(path, defaults); !s) return fail(s.error());
        return defaults;
    }
    // A file too big to read is the file's fault; one the system will not
    // let us read (permissions, a folder, a device) may hold good settings
    // and is left for the user to mend.
    auto bytes = read_file_bytes(path);
    if (!bytes && bytes.error() != platform::kFileTooLarge) return fail(bytes.error());
    auto config = bytes ? config_from_bytes(*bytes) : Result<AppConfig>(fail(bytes.error()));
    if (config) return config;
    return recover_damaged(path, config.error());
}
Result<AppConfig> load_config() {
    return load_config(app_data_dir());
}

Status save_config(const std::filesystem::path& path, const AppConfig& config) {
    std::lock_guard lock(file_lock());
    if (auto s = validate_config(config); !s) return s;
    const std::string text = config_file_text(config);
    if (auto s = check_reads_back(text); !s) return s;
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
