/*
 * Finds which of a fixed table of terminal AI tools are present, lists the agents, skills and
 * commands in their config folders, checks prompts, and exposes detection and prompt checking as
 * two named commands. Detection reads the file system plus a DetectInputs value, which
 * current_inputs fills from PATH, the environment, the process list and the profile folder, so
 * detect_ai_clis can also be run on fixed inputs. ai_detect checks the working directory, gathers
 * the inputs and builds one row per table entry, each marked Connected or NotDetected.
 * write_detected_json turns the rows into a JSON array, and the handlers at the end read arguments
 * from a cmd::Call and reply with that JSON or the error text.
 */
#include "ai/ai_cli.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/text_util.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/ports.hpp"
#include "platform/shells.hpp"

namespace ulvaro::ai {
namespace fs = std::filesystem;
namespace {

// Built on first use as a function-local static. Each entry gives id, display name, command,
// environment variables and config paths, in AiAdapter's field order; "~/" paths resolve under the
// profile folder and the rest under the working directory.
const std::vector<AiAdapter>& adapter_table() {
    static const std::vector<AiAdapter> table = {
        {"claude", "Claude Code", "claude", {"CLAUDE_CODE_ENTRYPOINT"}, {"~/.claude", ".claude"}},
        {"codex", "OpenAI Codex", "codex", {"CODEX_HOME"}, {"~/.codex", ".codex"}},
        {"gemini", "Gemini CLI", "gemini", {"GEMINI_CLI_HOME"}, {"~/.gemini", ".gemini"}},
        {"aider", "Aider", "aider", {"AIDER_MODEL"}, {"~/.aider", ".aider.conf.yml"}},
        {"custom", "Custom AI CLI", "ulvo-ai", {"ULVO_CUSTOM_AI_CLI"}, {".ulvo/ai"}},
    };
    return table;
}

// Appended to the command name in each PATH folder; the empty suffix covers a bare executable, so
// "claude" tries claude.exe, claude.cmd, claude.bat and then claude.
constexpr std::string_view kPathSuffixes[] = {".exe", ".cmd", ".bat", ""};

struct CapabilityFolder {
    std::string_view folder;
    std::string_view category;
};
// Each subfolder name paired with the category its entries are given.
constexpr CapabilityFolder kFolders[] = {
    {"agents", "agent"}, {"skills", "skill"}, {"commands", "command"}};

// With no profile folder, "~/" paths fall back to the base. For example, "~/.codex" with profile
// /home/u gives /home/u/.codex, and ".claude" with base /w gives /w/.claude.
fs::path expand_with(std::string_view path, const fs::path& base,
                     const std::optional<fs::path>& profile) {
    if (path.starts_with("~/") || path.starts_with("~\\"))
        return (profile ? *profile : base) / fs::path(path.substr(2));
    fs::path p(path);
    if (p.is_absolute()) return p;
    return base / p;
}

// Both checks take an error_code, so a path that cannot be examined counts as absent instead of
// throwing.
bool path_is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

// An unreadable file yields empty text, which gives an empty description.
std::string read_text_or_empty(const fs::path& p) {
    return platform::read_utf8_file(p).value_or(std::string());
}

// Any one sign is enough: an executable file named after the command in a PATH folder, one of the
// adapter's variables set, an existing config path, or the command appearing anywhere in the
// process list. That last test is a substring match and expects the list already lowercased by the
// caller.
bool is_connected(const AiAdapter& a, const fs::path& cwd, const DetectInputs& in,
                  const std::string& processes_lower) {
    if (in.path_var)
        for (const fs::path& dir : platform::split_search_path(*in.path_var))
            for (auto suffix : kPathSuffixes)
                if (path_is_file(dir / (std::string(a.command) + std::string(suffix)))) return true;
    for (auto var : a.envVars)
        if (std::find(in.set_env_vars.begin(), in.set_env_vars.end(), var) != in.set_env_vars.end())
            return true;
    for (auto p : a.configPaths)
        if (path_exists(expand_with(p, cwd, in.profile_dir))) return true;
    return processes_lower.find(text::ascii_lower(a.command)) != std::string::npos;
}

// Each directory entry is described by the SKILL.md inside it and each plain entry by the entry
// itself; only .md files count, and the entry's stem becomes the name.
std::vector<AiCapability> scan_capabilities(const AiAdapter& a, const fs::path& cwd,
                                            const DetectInputs& in) {
    std::vector<AiCapability> caps;
    for (auto config : a.configPaths) {
        fs::path base = expand_with(config, cwd, in.profile_dir);
        // A config path that is a regular file, such as .aider.conf.yml, has no capability
        // subfolders under it.
        if (path_is_file(base)) continue;
        for (const auto& [folder, category] : kFolders) {
            auto entries = read_dir_at(base / folder);
            if (!entries) continue;
            for (const auto& entry : *entries) {
                std::error_code ec;
                const fs::path& path = entry.path();
                bool dir = fs::is_directory(path, ec);
                fs::path file = dir ? path / "SKILL.md" : path;
                if (file.extension() != ".md") continue;
                std::string stem = path.stem().string();
                // Names that are not valid UTF-8 are dropped, since the name ends up as text in
                // name and invoke.
                if (!text::is_valid_utf8(stem)) continue;
                AiCapability c;
                c.category = std::string(category);
                c.name = stem;
                c.description = front_matter_description(read_text_or_empty(file));
                c.source = text::utf8_lossy(file.string());
                // Commands are typed with a slash and a trailing space, so the stem "review" gives
                // "/review "; agents and skills use the bare stem.
                c.invoke = category == "command" ? "/" + stem + " " : stem;
                caps.push_back(std::move(c));
            }
        }
    }
    // The sort key is the Unicode-lowercased name. Being stable, the sort keeps same-key entries
    // in scan order: config path, then agents, skills and commands, then file name. Only an entry
    // matching the last kept one (same category, same ASCII-lowercased name) is dropped, so the
    // first one scanned wins.
    std::vector<std::pair<std::string, AiCapability>> keyed;
    keyed.reserve(caps.size());
    for (auto& c : caps) keyed.emplace_back(text::unicode_lower(c.name), std::move(c));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<AiCapability> out;
    for (auto& [key, c] : keyed)
        if (out.empty() || !is_duplicate_ai_entry(out.back(), c)) out.push_back(std::move(c));
    return out;
}

}  // namespace

std::span<const AiAdapter> ai_adapters() {
    return adapter_table();
}

std::string_view status_text(AiCliStatus s) {
    switch (s) {
        case AiCliStatus::Connected: return "connected";
        case AiCliStatus::Disconnected: return "disconnected";
        case AiCliStatus::Starting: return "starting";
        case AiCliStatus::Waiting: return "waiting";
        case AiCliStatus::NeedsPermission: return "needs-permission";
        case AiCliStatus::Error: return "error";
        case AiCliStatus::Unsupported: return "unsupported";
        case AiCliStatus::NotDetected: return "not-detected";
    }
    // Reached only for a value outside the named enumerators.
    return "not-detected";
}

fs::path expand_home_path(std::string_view path, const fs::path& base) {
    return expand_with(path, base, platform::user_profile_dir());
}

// Failing to open the folder returns the error message; an error partway through ends the listing
// and keeps the entries read so far.
Result<std::vector<fs::directory_entry>> read_dir_at(const fs::path& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return fail(ec.message());
    std::vector<fs::directory_entry> out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        out.push_back(*it);
    }
    // The system's listing order is arbitrary here; names give a stable one.
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
        return x.path().filename() < y.path().filename();
    });
    return out;
}

bool is_duplicate_ai_entry(const AiCapability& a, const AiCapability& b) {
    return a.category == b.category && text::ascii_lower(a.name) == text::ascii_lower(b.name);
}

// Front matter must begin at the first byte with "---" and runs to the first "\n---", or to the
// end of the text when none follows. The first line starting exactly with "description:" wins,
// trimmed and stripped of any quote characters at either end. For example, "---\ndescription:
// 'Runs tests'\n---" gives Runs tests.
std::string front_matter_description(std::string_view text) {
    if (!text.starts_with("---")) return {};
    std::string_view rest = text.substr(3);
    rest = rest.substr(0, rest.find("\n---"));
    constexpr std::string_view key = "description:";
    for (std::string_view line : text::split_lines(rest)) {
        if (!line.starts_with(key)) continue;
        std::string_view v = text::trim(line.substr(key.size()));
        while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
        return std::string(v);
    }
    return {};
}

// Only the table's own variables are checked, and only their names are kept; process names are
// joined one per line.
DetectInputs current_inputs() {
    DetectInputs in;
    if (const char* path = std::getenv("PATH")) in.path_var = path;
    for (const auto& a : adapter_table())
        for (auto var : a.envVars)
            if (std::getenv(std::string(var).c_str())) in.set_env_vars.emplace_back(var);
    for (const auto& p : platform::running_processes()) {
        in.process_text += p.name;
        in.process_text += '\n';
    }
    in.profile_dir = platform::user_profile_dir();
    return in;
}

std::vector<DetectedAiCli> detect_ai_clis(const fs::path& cwd, const DetectInputs& in) {
    // Lowercased once here so every adapter's substring test can share it.
    const std::string processes = text::ascii_lower(in.process_text);
    std::vector<DetectedAiCli> rows;
    for (const auto& a : adapter_table()) {
        DetectedAiCli row;
        row.id = std::string(a.id);
        row.name = std::string(a.name);
        row.command = std::string(a.command);
        row.status =
            is_connected(a, cwd, in, processes) ? AiCliStatus::Connected : AiCliStatus::NotDetected;
        row.capabilities = scan_capabilities(a, cwd, in);
        rows.push_back(std::move(row));
    }
    return rows;
}

// An empty or nonexistent working directory fails with kNoWorkingDirectory before any scanning
// happens.
Result<std::vector<DetectedAiCli>> ai_detect(const std::string& cwd) {
    if (cwd.empty() || !path_exists(cwd)) return fail(kNoWorkingDirectory);
    return detect_ai_clis(cwd, current_inputs());
}

std::string write_detected_json(const std::vector<DetectedAiCli>& rows) {
    json::Writer w;
    w.begin_array();
    for (const auto& r : rows) {
        w.begin_object();
        w.key("id").str(r.id);
        w.key("name").str(r.name);
        w.key("command").str(r.command);
        w.key("status").str(status_text(r.status));
        w.key("capabilities").begin_array();
        for (const auto& c : r.capabilities) {
            w.begin_object();
            w.key("category").str(c.category);
            w.key("name").str(c.name);
            w.key("description").str(c.description);
            w.key("source").str(c.source);
            w.key("invoke").str(c.invoke);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    return w.take();
}

// The id must equal a table id exactly. The prompt comes back trimmed, and one that is only
// whitespace fails with kEmptyPrompt.
Result<std::string> ai_prepare_prompt(std::string_view adapter_id, std::string_view prompt) {
    const auto& table = adapter_table();
    if (std::none_of(table.begin(), table.end(),
                     [&](const AiAdapter& a) { return a.id == adapter_id; }))
        return fail("unknown AI CLI adapter " + std::string(adapter_id));
    std::string_view trimmed = text::trim(prompt);
    if (trimmed.empty()) return fail(kEmptyPrompt);
    return std::string(trimmed);
}

}  // namespace ulvaro::ai

namespace ulvaro {
namespace {

// Missing arguments and detection failures both become failed replies carrying their message.
cmd::Reply ai_detect(cmd::Call& call) {
    auto cwd = cmd::Args(call).text("cwd");
    if (!cwd) return fail(cwd.error());
    auto rows = ai::ai_detect(*cwd);
    if (!rows) return fail(rows.error());
    return ai::write_detected_json(*rows);
}

cmd::Reply ai_prepare_prompt(cmd::Call& call) {
    cmd::Args args(call);
    auto id = args.text("adapterId");
    if (!id) return fail(id.error());
    auto prompt = args.text("prompt");
    if (!prompt) return fail(prompt.error());
    auto checked = ai::ai_prepare_prompt(*id, *prompt);
    if (!checked) return fail(checked.error());
    // The reply is the trimmed prompt as a quoted JSON string.
    return json::quote(*checked);
}

// Command names paired with their handlers and handed out through ai_commands.
constexpr cmd::CommandDef kCommands[] = {
    {"ai_detect", ai_detect},
    {"ai_prepare_prompt", ai_prepare_prompt},
};

}  // namespace

std::span<const cmd::CommandDef> ai_commands() {
    return kCommands;
}

}  // namespace ulvaro
