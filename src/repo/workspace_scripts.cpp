/*
 * Collects a repository's runnable scripts from three sources: package scripts from the repository
 * description, fixed cargo subcommands when the root has a Cargo.toml, and Makefile targets. It
 * then sorts and de-duplicates them, and turns a chosen one into a terminal profile. Every lookup
 * starts from build_repo_context, so a directory in no repository yields no scripts and no
 * profile. The profile runs the script's words rather than its display command, and
 * powershell_script_args quotes those words for the Windows shell.
 */
#include "repo/workspace_scripts.hpp"

#include <algorithm>
#include <filesystem>

#include "core/text_util.hpp"
#include "platform/files.hpp"
#include "json/write.hpp"
#include "platform/script_shell.hpp"
#include "repo/repo_context.hpp"

namespace ulvaro::repo {
namespace fs = std::filesystem;
namespace {

// Offered as they stand for any root with a Cargo.toml.
constexpr std::string_view kCargoSubcommands[] = {"build", "check", "test", "run", "clippy"};

// A make target name may hold only these characters; "%.o" or "a b" is dropped by
// makefile_targets.
bool target_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Words that may stay unquoted in a PowerShell command: target characters plus ". : / + =", so
// "src/main.rs" or "KEY=value" passes bare. An empty word is always quoted.
bool plain_word(std::string_view w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
        return target_char(c) || c == '.' || c == ':' || c == '/' || c == '+' || c == '=';
    });
}

// File names on Windows ignore case, so any spelling of "Makefile" is the
// Makefile; the exact spelling wins where several exist.
std::optional<fs::path> find_makefile(const fs::path& root) {
    // An exact "Makefile" returns at once; otherwise the scan stops quietly at the first iteration
    // error.
    std::error_code ec;
    if (fs::is_regular_file(root / "Makefile", ec)) return root / "Makefile";
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (text::ascii_lower(it->path().filename().string()) == "makefile")
            candidates.push_back(it->path());
    if (candidates.empty()) return std::nullopt;
    // Byte order makes the pick stable among several spellings: "MAKEFILE" sorts before
    // "makefile".
    std::sort(candidates.begin(), candidates.end());
    return candidates.front();
}

// Doubles each single quote, the escape inside a PowerShell single-quoted string: "it's" becomes
// "it''s".
std::string double_quotes(std::string_view s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// The words that run a script; package script names come from the
// repository and stay one argument whatever they hold. "--" ends the
// runner's options, so a name such as "--version" is run, not obeyed.
std::vector<std::string> script_words(const WorkspaceScript& s) {
    if (s.kind == "package") {
        // The runner is the first word of the command built in detect_workspace_scripts, e.g.
        // "pnpm" from "pnpm run dev".
        std::string runner = s.command.substr(0, s.command.find(' '));
        return {runner, "run", "--", s.name};
    }
    if (s.kind == "make") return {"make", "--", s.name};
    std::vector<std::string> words;
    for (auto w : text::split_whitespace(s.command)) words.emplace_back(w);
    return words;
}

}  // namespace

std::vector<std::string> makefile_targets(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : text::split_lines(text)) {
        // Skips recipe lines (leading space or tab), special targets such as ".PHONY", and
        // comments.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '.' || line[0] == '#')
            continue;
        // Only the text before the first colon counts: "build: deps" gives "build".
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view target = text::trim(line.substr(0, colon));
        if (target.empty() || !std::all_of(target.begin(), target.end(), target_char)) continue;
        out.emplace_back(target);
    }
    return out;
}

Result<std::vector<WorkspaceScript>> detect_workspace_scripts(const std::string& directory) {
    std::vector<WorkspaceScript> out;
    auto ctx = build_repo_context(directory);
    if (!ctx) return out;
    const auto& pm = ctx->packageManager;
    // A missing or unlisted package manager falls back to npm.
    std::string runner =
        pm && (*pm == "pnpm" || *pm == "yarn" || *pm == "bun" || *pm == "npm") ? *pm : "npm";
    for (const auto& [name, command] : ctx->scripts)
        out.push_back({name, runner + " run " + name, "package"});
    if (repo_marker_exists(ctx->root_path, "Cargo.toml"))
        for (auto s : kCargoSubcommands)
            out.push_back({std::string(s), "cargo " + std::string(s), "cargo"});
    if (auto makefile = find_makefile(ctx->root_path))
        if (auto contents = platform::read_utf8_file(*makefile))
            for (auto& t : makefile_targets(*contents)) out.push_back({t, "make " + t, "make"});

    // Orders by kind, then by name, in byte order, so cargo comes before make, then package. The
    // sort is stable, so equal pairs keep their discovery order.
    std::stable_sort(out.begin(), out.end(),
                     [](const WorkspaceScript& a, const WorkspaceScript& b) {
                         if (a.kind != b.kind) return a.kind < b.kind;
                         return a.name < b.name;
                     });
    // Keeps only the first of entries that share both kind and name, e.g. a make target defined
    // twice.
    out.erase(std::unique(out.begin(), out.end(),
                          [](const WorkspaceScript& a, const WorkspaceScript& b) {
                              return a.kind == b.kind && a.name == b.name;
                          }),
              out.end());
    return out;
}

const WorkspaceScript* find_workspace_script(const std::vector<WorkspaceScript>& scripts,
                                             std::string_view kind, std::string_view name) {
    for (const auto& s : scripts)
        if (s.kind == kind && s.name == name) return &s;
    return nullptr;
}

Result<config::Profile> workspace_script_profile(const std::string& cwd, const std::string& kind,
                                                 const std::string& name) {
    auto ctx = build_repo_context(cwd);
    // Checked here because detect_workspace_scripts gives an empty list, not an error, outside a
    // repository.
    if (!ctx) return fail(kRepositoryNotFound);
    auto scripts = detect_workspace_scripts(cwd);
    if (!scripts) return fail(scripts.error());
    const WorkspaceScript* script = find_workspace_script(*scripts, kind, name);
    if (!script) return fail(kScriptNotFound);
    auto launch = platform::script_in_directory(ctx->root, script_words(*script));
    config::Profile p;
    p.name = kind + ": " + script->name;
    p.command = std::move(launch.program);
    p.args = std::move(launch.args);
    return p;
}

std::string write_workspace_scripts_json(const std::vector<WorkspaceScript>& scripts) {
    json::Writer w;
    w.begin_array();
    for (const auto& s : scripts) {
        w.begin_object();
        w.key("name").str(s.name);
        w.key("command").str(s.command);
        w.key("kind").str(s.kind);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

std::vector<std::string> powershell_script_args(std::string_view root,
                                                const std::vector<std::string>& words) {
    std::string command;
    for (const auto& w : words) {
        if (!command.empty()) command += ' ';
        // Unquoted, PowerShell would take a leading '-' word ("--" above all)
        // as its own parameter syntax when the program is a script shim.
        if (plain_word(w) && w[0] != '-') {
            command += w;
        } else {
            command += '\'';
            command += double_quotes(w);
            command += '\'';
        }
    }
    // Example: root "C:\it's" and words {"npm","run","--","dev"} give "Set-Location -LiteralPath
    // 'C:\it''s'; npm run '--' dev". -NoExit keeps the shell open after the script ends.
    return {"-NoExit", "-Command",
            "Set-Location -LiteralPath '" + double_quotes(root) + "'; " + command};
}

}  // namespace ulvaro::repo
