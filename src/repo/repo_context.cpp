/*
 * Describes the project around a folder. build_repo_context walks up from the canonical path to
 * the nearest folder holding a root marker. It reads package.json there, infers language,
 * framework and package manager, and collects scripts, git branch and dirtiness, and tool marker
 * labels. write_repo_context_json serialises the result. WatchedFolder holds a target folder, a
 * baseline of modification times of key files and a generation counter, all under one lock.
 * repo_watcher polls that baseline and emits "repo:changed" with a fresh context when it differs,
 * unless the target moved meanwhile.
 */
#include "repo/repo_context.hpp"

#include <set>
#include <thread>

#include "core/panic.hpp"
#include "core/text_util.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace ulvaro::repo {
namespace fs = std::filesystem;
namespace {

// The first folder upward holding any one of these becomes the root.
constexpr std::string_view kRootMarkers[] = {
    ".git", "package.json", "Cargo.toml", "pyproject.toml", "go.mod", "pom.xml", "Dockerfile"};

constexpr std::pair<std::string_view, std::string_view> kAiMarkers[] = {
    {".claude", "Claude Code"},          {".codex", "OpenAI Codex"},
    {".gemini", "Gemini CLI"},           {".aider.conf.yml", "Aider"},
    {"AGENTS.md", "Agent instructions"}, {"CLAUDE.md", "Claude instructions"},
};

// One fingerprint slot per file, in this order; ".git/index" changes when files are staged.
constexpr std::string_view kWatchedFiles[] = {"package.json", "Cargo.toml", "pyproject.toml",
                                              "go.mod",       "pom.xml",    "Dockerfile",
                                              ".git/index",   "CLAUDE.md",  "AGENTS.md"};

// Checked in order and the first present file wins, so pnpm beats yarn, and "bun.lockb" beats
// "bun.lock".
constexpr std::pair<std::string_view, std::string_view> kLockFiles[] = {
    {"pnpm-lock.yaml", "pnpm"}, {"yarn.lock", "yarn"},        {"bun.lockb", "bun"},
    {"bun.lock", "bun"},        {"package-lock.json", "npm"}, {"Cargo.toml", "cargo"},
};

// Gives a member only when both the manifest and the member are objects. Anything else is nullptr,
// which callers treat as absent.
const json::Value* object_member(const std::optional<json::Value>& manifest, std::string_view key) {
    if (!manifest || !manifest->is_object()) return nullptr;
    const json::Value* v = manifest->find(key);
    return v && v->is_object() ? v : nullptr;
}

// Looking at a repository must not run programs that its configuration
// names: no hooks (an index refresh runs post-index-change), no fsmonitor,
// no index writes at all, and nothing inside submodules, whose own
// configuration we have not vetted.
const std::vector<std::string> kGitSafety = {"--no-optional-locks", "-c", "core.fsmonitor=false",
                                             "-c", "core.hooksPath=/dev/null"};

std::vector<std::string> git_args(std::vector<std::string> overrides,
                                  std::initializer_list<std::string> args) {
    // Safety options come first, then overrides, then the subcommand, since git takes "-c" options
    // only before the subcommand.
    std::vector<std::string> out = kGitSafety;
    out.insert(out.end(), std::make_move_iterator(overrides.begin()),
               std::make_move_iterator(overrides.end()));
    out.insert(out.end(), args);
    return out;
}

// Every configured content filter switched off ("-c filter.<name>.clean=" and
// so on): a status compares file contents through them. None when a filter
// name cannot be written as an override, or the configuration cannot be read.
std::optional<std::vector<std::string>> filter_overrides(const platform::RunOptions& opts) {
    auto out =
        platform::run_program("git", git_args({}, {"config", "--list", "--name-only", "-z"}), opts);
    if (!out || !out->status.success()) return std::nullopt;
    // The set drops repeated filter names and sorts them, so each filter's overrides are emitted
    // once.
    std::set<std::string> names;
    std::string_view rest = out->out;
    while (!rest.empty()) {
        // With -z every name ends in NUL. After the last one, rest is empty and the loop stops.
        auto end = rest.find('\0');
        std::string_view key = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!key.starts_with("filter.")) continue;
        auto dot = key.rfind('.');
        // "filter." is 7 characters. "filter.lfs.clean" has its last dot at 10, giving "lfs";
        // "filter.clean" (dot 6) and "filter..x" (dot 7, empty name) are skipped.
        if (dot <= 7) continue;
        std::string_view name = key.substr(7, dot - 7);
        // "-c" splits at the first "=", so such a name would name another key.
        if (name.find('=') != std::string_view::npos) return std::nullopt;
        names.emplace(name);
    }
    std::vector<std::string> args;
    for (const std::string& n : names)
        for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"}) {
            args.push_back("-c");
            args.push_back("filter." + n + setting);
        }
    return args;
}

GitState read_git_state(const fs::path& root) {
    GitState g;
    platform::RunOptions opts;
    opts.cwd = root;
    if (auto out = platform::run_program("git", git_args({}, {"branch", "--show-current"}), opts);
        out && out->status.success()) {
        std::string printed = text::utf8_lossy(out->out);
        std::string_view branch = text::trim(printed);
        // Output that trims to nothing, such as on a detached HEAD, leaves branch unset.
        if (!branch.empty()) g.branch = std::string(branch);
    }
    auto filters = filter_overrides(opts);
    // If filters cannot be switched off, no status is run and dirty keeps its default.
    if (!filters) return g;
    if (auto out = platform::run_program(
            "git",
            git_args(std::move(*filters), {"status", "--porcelain", "--untracked-files=no",
                                           "--ignore-submodules=dirty"}),
            opts);
        out && out->status.success())
        g.dirty = !out->out.empty();
    return g;
}

}  // namespace

bool has_dependency(const json::Value* dependencies, const json::Value* dev_dependencies,
                    std::string_view name) {
    for (const json::Value* section : {dependencies, dev_dependencies})
        if (section && section->is_object() && section->find(name)) return true;
    return false;
}

bool repo_marker_exists(const fs::path& root, std::string_view name) {
    // Links are followed: a dangling one has no metadata to read.
    std::error_code ec;
    // An error from status, for example a dangling link, yields a status that does not exist, so
    // the marker counts as absent.
    return fs::exists(fs::status(root / name, ec));
}

std::optional<std::pair<std::string, std::string>> script_entry(const std::string& name,
                                                                const json::Value& value) {
    if (!value.is_string()) return std::nullopt;
    return std::make_pair(name, value.text);
}

std::string extended_length_form(std::string_view p) {
    // `\\server\share` becomes `\\?\UNC\server\share` and `C:\x` becomes `\\?\C:\x`; an already
    // prefixed path is returned unchanged.
    if (p.starts_with("\\\\?\\")) return std::string(p);
    if (p.starts_with("\\\\")) return "\\\\?\\UNC\\" + std::string(p.substr(2));
    return "\\\\?\\" + std::string(p);
}

std::string folder_name(const fs::path& root) {
    std::string last = root.filename().string();
    // A root such as "/" has no file name, and a name that is not valid UTF-8 is not used; both
    // give "Repository".
    return !last.empty() && text::is_valid_utf8(last) ? last : "Repository";
}

std::optional<RepoContext> build_repo_context(const std::string& directory) {
    if (directory.empty()) return std::nullopt;
    std::error_code ec;
    // canonical resolves links and fails for a missing folder, which gives no context.
    fs::path canon = fs::canonical(directory, ec);
    if (ec) return std::nullopt;

    std::optional<fs::path> root;
    for (fs::path dir = canon;; dir = dir.parent_path()) {
        for (auto marker : kRootMarkers)
            if (repo_marker_exists(dir, marker)) {
                root = dir;
                break;
            }
        // The walk stops at the filesystem root, whose parent is itself.
        if (root || dir == dir.parent_path()) break;
    }
    if (!root) return std::nullopt;

    RepoContext ctx;
    ctx.root_path = *root;
    ctx.root = text::utf8_lossy(root->string());

    std::optional<json::Value> manifest;
    // A package.json that cannot be read or parsed counts as absent.
    if (auto contents = platform::read_utf8_file(*root / "package.json"))
        if (auto v = json::parse(*contents)) manifest = std::move(*v);

    auto exists = [&](std::string_view name) { return repo_marker_exists(*root, name); };
    // The first marker in this chain decides, so a Rust project with a package.json is still
    // reported as Rust.
    if (exists("Cargo.toml")) {
        ctx.language = "Rust";
    } else if (exists("pyproject.toml")) {
        ctx.language = "Python";
    } else if (exists("go.mod")) {
        ctx.language = "Go";
    } else if (exists("pom.xml")) {
        ctx.language = "Java";
        ctx.framework = "Maven";
    } else if (!manifest) {
        ctx.language = "Unknown";
        if (exists("Dockerfile")) ctx.framework = "Docker";
    } else {
        const json::Value* deps = object_member(manifest, "dependencies");
        const json::Value* dev = object_member(manifest, "devDependencies");
        // Next.js is checked before React, so a project listing both is reported as Next.js.
        if (has_dependency(deps, dev, "next"))
            ctx.framework = "Next.js";
        else if (has_dependency(deps, dev, "react"))
            ctx.framework = "React";
        else if (has_dependency(deps, dev, "vue"))
            ctx.framework = "Vue";
        else if (has_dependency(deps, dev, "svelte"))
            ctx.framework = "Svelte";
        // Both sections count: TypeScript only in devDependencies still gives "TypeScript".
        ctx.language = has_dependency(deps, dev, "typescript") ? "TypeScript" : "JavaScript";
    }

    for (auto [file, manager] : kLockFiles)
        if (exists(file)) {
            ctx.packageManager = std::string(manager);
            break;
        }

    // Keys sorted by bytes, a repeated key keeping its last value.
    if (const json::Value* scripts = object_member(manifest, "scripts"))
        for (const json::Member* m : scripts->sorted_unique_members())
            if (auto e = script_entry(m->first, m->second)) ctx.scripts.push_back(std::move(*e));

    // A manifest name that is not a string falls back to the folder name.
    const json::Value* name = manifest && manifest->is_object() ? manifest->find("name") : nullptr;
    if (name && name->is_string()) {
        ctx.name = name->text;
    } else {
        ctx.name = folder_name(*root);
    }

    // Git is consulted only when ".git" exists at the root itself.
    if (exists(".git")) ctx.gitState = read_git_state(*root);

    for (auto [marker, label] : kAiMarkers)
        if (exists(marker)) ctx.aiIntegrations.emplace_back(label);
    return ctx;
}

std::string write_repo_context_json(const RepoContext& c) {
    json::Writer w;
    w.begin_object();
    w.key("root").str(c.root);
    w.key("name").str(c.name);
    w.key("language").str(c.language);
    w.key("framework").opt_str(c.framework);
    w.key("packageManager").opt_str(c.packageManager);
    w.key("scripts").begin_object();
    for (const auto& [k, v] : c.scripts) w.key(k).str(v);
    w.end_object();
    w.key("gitState").begin_object();
    w.key("branch").opt_str(c.gitState.branch);
    w.key("dirty").boolean(c.gitState.dirty);
    w.end_object();
    w.key("aiIntegrations").str_list(c.aiIntegrations);
    w.end_object();
    return w.take();
}

Fingerprint repo_fingerprint(const fs::path& directory) {
    Fingerprint f;
    f.reserve(std::size(kWatchedFiles));
    for (auto name : kWatchedFiles) {
        std::error_code ec;
        auto t = fs::last_write_time(directory / name, ec);
        // A missing file records nullopt, so a file appearing or vanishing changes the
        // fingerprint.
        f.push_back(ec ? std::nullopt : std::optional(t));
    }
    return f;
}

namespace {

fs::path absolute_or_as_given(const fs::path& dir) {
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    // If the absolute form cannot be made, the path is kept as given.
    return ec ? dir : absolute;
}

}  // namespace

WatchedFolder::WatchedFolder(const fs::path& dir)
    : target_(Target{absolute_or_as_given(dir), repo_fingerprint(dir), 0}) {}

Status WatchedFolder::point_at(const fs::path& dir) {
    fs::path absolute = absolute_or_as_given(dir);
    // The fingerprint is taken before locking, so the file checks do not hold the lock.
    Fingerprint baseline = repo_fingerprint(absolute);
    auto g = target_.lock();
    if (!g) return fail(g.error());
    (*g)->dir = std::move(absolute);
    (*g)->baseline = std::move(baseline);
    // The new generation tells the watcher to adopt this folder and baseline.
    ++(*g)->generation;
    return {};
}

Result<WatchedFolder::Target> WatchedFolder::current() {
    auto g = target_.lock();
    if (!g) return fail(g.error());
    // Returns a copy, so the caller can use it after the lock is gone.
    return **g;
}

bool WatchedFolder::moved_since(std::uint64_t generation) {
    auto g = target_.lock();
    // A lock that cannot be taken reports no move.
    return g && (*g)->generation != generation;
}

void repo_watcher(cmd::AppHandle& app, WatchedFolder& folder, std::chrono::milliseconds interval) {
    // If the first read fails, the watcher starts from a default target.
    WatchedFolder::Target watched = folder.current().value_or(WatchedFolder::Target{});
    for (;;) {
        std::this_thread::sleep_for(interval);
        // On a retarget the baseline taken by point_at is adopted, so changes are measured from
        // that call.
        if (auto target = folder.current(); target && target->generation != watched.generation)
            watched = std::move(*target);
        Fingerprint now = repo_fingerprint(watched.dir);
        if (now == watched.baseline) continue;
        // Pointed elsewhere meanwhile: what changed here is no longer asked about.
        if (folder.moved_since(watched.generation)) continue;
        watched.baseline = std::move(now);
        auto ctx = build_repo_context(watched.dir.string());
        // A folder that no longer forms a project is sent as null.
        std::string payload = ctx ? write_repo_context_json(*ctx) : "null";
        // Without an event sink the change is noted in the baseline but not sent; an emit failure
        // is ignored.
        if (app.events) (void)app.events->emit("repo:changed", std::move(payload));
    }
}

fs::path process_working_dir() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // If the working folder cannot be read, "." is used.
    return ec ? fs::path(".") : cwd;
}

bool start_repo_watcher(cmd::AppHandle& app) {
    auto* folder = app.states.get<WatchedFolder>();
    // With no WatchedFolder state registered, no watcher starts and the caller gets false.
    if (!folder) return false;
    // The loop never returns, so app and folder must live as long as the process.
    return spawn_detached([&app, folder] { repo_watcher(app, *folder); });
}

}  // namespace ulvaro::repo
