#pragma once
// The description of the project that contains a directory, and the
// watcher that announces changes of its well-known files.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/mutex.hpp"
#include "json/value.hpp"

namespace ulvaro::repo {

struct GitState {
    std::optional<std::string> branch;
    bool dirty = false;
};

struct RepoContext {
    std::string root;  // display form of the canonical root
    std::string name;
    std::string language;
    std::optional<std::string> framework;
    std::optional<std::string> packageManager;
    std::vector<std::pair<std::string, std::string>> scripts;  // by name, byte order
    GitState gitState;
    std::vector<std::string> aiIntegrations;

    std::filesystem::path root_path;  // the same root, for further lookups
};

// Never fails: a directory that cannot be canonicalised or lies in no
// repository gives none; every other problem only drops its own piece.
std::optional<RepoContext> build_repo_context(const std::string& directory);
std::string write_repo_context_json(const RepoContext& context);

bool has_dependency(const json::Value* dependencies, const json::Value* dev_dependencies,
                    std::string_view name);
bool repo_marker_exists(const std::filesystem::path& root, std::string_view name);
std::optional<std::pair<std::string, std::string>> script_entry(const std::string& name,
                                                                const json::Value& value);

// The root's last component when it has one and it is valid Unicode, else "Repository".
std::string folder_name(const std::filesystem::path& root);

// The Windows canonical form of an absolute path: "\\?\C:\dir", "\\?\UNC\server\share".
std::string extended_length_form(std::string_view windows_path);

// Each watched file's modification time, or none where it cannot be read.
using Fingerprint = std::vector<std::optional<std::filesystem::file_time_type>>;
Fingerprint repo_fingerprint(const std::filesystem::path& directory);

inline constexpr std::chrono::milliseconds kWatchInterval{2000};

// The folder the watcher looks at: the process working directory at start,
// then whichever folder the page points it at (repo_watch), the active
// pane's, since that is the project the user works on. Each pointing takes
// the folder's fingerprint as it stands: only later changes are news.
class WatchedFolder {
public:
    struct Target {
        std::filesystem::path dir;
        Fingerprint baseline;
        std::uint64_t generation = 0;
    };
    explicit WatchedFolder(const std::filesystem::path& dir);
    // A relative folder is taken from the process working directory.
    Status point_at(const std::filesystem::path& dir);
    Result<Target> current();
    // Whether the folder was pointed elsewhere since `generation`.
    bool moved_since(std::uint64_t generation);

private:
    Mutex<Target> target_;
};

// The watcher thread's body: sends "repo:changed" after each change of the
// watched files in the folder it is pointed at; a new folder is taken as it
// stands, without an event. Never returns.
[[noreturn]] void repo_watcher(cmd::AppHandle& app, WatchedFolder& folder,
                               std::chrono::milliseconds interval = kWatchInterval);

// The folder to watch first: the process working directory, or "." when it
// cannot be read.
std::filesystem::path process_working_dir();

// Starts repo_watcher on its own thread for the app's registered
// WatchedFolder; false without one or when no thread starts.
bool start_repo_watcher(cmd::AppHandle& app);

}  // namespace ulvaro::repo

namespace ulvaro {
std::span<const cmd::CommandDef> repo_commands();
}
