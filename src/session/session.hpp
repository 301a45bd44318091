#pragma once
// The saved tab and pane layout (session.json): read, checked, written in
// the indented file form and replaced by way of a temporary sibling.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::session {

struct SessionNode;

struct SessionLeaf {
    std::string id;
    std::string session_id;
    std::optional<std::string> profile_name;
    std::optional<std::string> profile_command;
    std::vector<std::string> profile_args;
    std::optional<std::string> cwd;
    std::optional<std::string> title_override;
    bool locked = false;
    bool zoomed = false;
};

struct SessionSplit {
    std::string id;
    std::string direction;
    std::vector<float> ratios;
    std::vector<SessionNode> children;
};

struct SessionNode {
    std::variant<SessionLeaf, SessionSplit> node;
};

struct SessionTab {
    std::string id;
    std::string title;
    SessionNode root_pane;
    std::string active_pane_id;
};

struct SessionSnapshot {
    std::uint32_t version = 0;
    std::vector<SessionTab> tabs;
    std::optional<std::string> active_tab_id;
};

Result<SessionSnapshot> read_snapshot(const json::Value& v);
// The whole text of a file: one JSON value, then the record rules.
Result<SessionSnapshot> parse_snapshot(std::string_view text);

std::string to_compact_json(const SessionSnapshot& s);
std::string to_pretty_json(const SessionSnapshot& s);

// Empty when valid; otherwise the first failure's message.
Status validate_session(const SessionSnapshot& s);

std::filesystem::path session_path();

// Validate, then replace `path` safely (tmp written, old copied to .bak,
// removed, tmp renamed into place).
Status save_session_to(const std::filesystem::path& path, const SessionSnapshot& s);
// Null (empty optional) when there is no file at `path`.
Result<std::optional<SessionSnapshot>> load_session_from(const std::filesystem::path& path);

}  // namespace ulvaro::session

namespace ulvaro {
std::span<const cmd::CommandDef> session_commands();
}
