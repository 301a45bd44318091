/*
 * Reads, checks, writes and stores the saved tab layout. Reading goes from the snapshot to its
 * tabs to a recursive pane tree of leaves and splits, each through a table that maps JSON keys to
 * switch indices. validate_session then applies the layout rules the readers leave out. Saves and
 * loads share one process-wide mutex and work on session.json plus a ".bak" copy. A save
 * validates, writes a temporary sibling and renames it over the file; a load falls back to the
 * backup when the main file is missing or unusable.
 */
#include "session/session.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <mutex>
#include <system_error>

#include "app/data_dir.hpp"
#include "core/os_error.hpp"
#include "core/text_util.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace ulvaro::session {
namespace {

// Each array lists field names so that a name's index is the case number in its reader's switch.
// The matching Required array lists the indices that must be present, so here only version and
// tabs are mandatory.
constexpr std::array<std::string_view, 3> kSnapshotFields = {"version", "tabs", "activeTabId"};
constexpr std::array<std::size_t, 2> kSnapshotRequired = {0, 1};
constexpr std::array<std::string_view, 4> kTabFields = {"id", "title", "rootPane", "activePaneId"};
constexpr std::array<std::size_t, 4> kTabRequired = {0, 1, 2, 3};
constexpr std::array<std::string_view, 9> kLeafFields = {
    "id",  "sessionId",     "profileName", "profileCommand", "profileArgs",
    "cwd", "titleOverride", "locked",      "zoomed"};
// A leaf needs only its id; every other leaf field keeps its default when absent.
constexpr std::array<std::size_t, 1> kLeafRequired = {0};
constexpr std::array<std::string_view, 4> kSplitFields = {"id", "direction", "ratios", "children"};
constexpr std::array<std::size_t, 4> kSplitRequired = {0, 1, 2, 3};

constexpr std::size_t kMaxTabs = 100;
constexpr int kMaxNodeDepth = 32;

// Moves a successful read into its field, or passes the read's error back so the record reader
// stops.
template <class T, class R>
Status put(T& slot, R r) {
    if (!r) return fail(r.error());
    slot = std::move(*r);
    return {};
}

// Declared ahead because read_split reads its children with it.
Result<SessionNode> read_node(const json::Value& v);

Result<SessionLeaf> read_leaf(const json::Value& v) {
    const json::RecordShape shape{"SessionLeaf", kLeafFields, 1};
    SessionLeaf leaf;
    auto field = [&](std::size_t i, const json::Value& f) -> Status {
        switch (i) {
            case 0: return put(leaf.id, json::to_string(f));
            case 1: return put(leaf.session_id, json::to_string(f));
            case 2: return put(leaf.profile_name, json::to_optional(f, json::to_string));
            case 3: return put(leaf.profile_command, json::to_optional(f, json::to_string));
            case 4: return put(leaf.profile_args, json::to_string_list(f));
            case 5: return put(leaf.cwd, json::to_optional(f, json::to_string));
            case 6: return put(leaf.title_override, json::to_optional(f, json::to_string));
            case 7: return put(leaf.locked, json::to_bool(f));
            // Index 8 is zoomed, the last name in kLeafFields.
            default: return put(leaf.zoomed, json::to_bool(f));
        }
    };
    auto finish = [&](const std::vector<bool>& seen) {
        return json::require_fields(shape, seen, kLeafRequired);
    };
    if (auto s = json::read_record(v, shape, field, finish); !s) return fail(s.error());
    return leaf;
}

Result<SessionSplit> read_split(const json::Value& v) {
    const json::RecordShape shape{"SessionSplit", kSplitFields, kSplitFields.size()};
    SessionSplit split;
    auto field = [&](std::size_t i, const json::Value& f) -> Status {
        switch (i) {
            case 0: return put(split.id, json::to_string(f));
            case 1: return put(split.direction, json::to_string(f));
            case 2:
                return put(split.ratios, json::to_list<float>(f, [](const json::Value& e) {
                               return json::to_f32(e);
                           }));
            // Each child is read recursively through read_node; the depth limit is applied later
            // by validate_node.
            default: return put(split.children, json::to_list<SessionNode>(f, read_node));
        }
    };
    auto finish = [&](const std::vector<bool>& seen) {
        return json::require_fields(shape, seen, kSplitRequired);
    };
    if (auto s = json::read_record(v, shape, field, finish); !s) return fail(s.error());
    return split;
}

// The variant named by `kind`, then that variant's fields from the same record.
Result<SessionNode> read_variant(const json::Value& kind, const json::Value& fields) {
    // The tag must be a JSON string, and its text picks the reader.
    if (!kind.is_string()) return fail(json::invalid_type(kind, "variant identifier"));
    if (kind.text == "leaf") {
        auto leaf = read_leaf(fields);
        if (!leaf) return fail(leaf.error());
        return SessionNode{std::move(*leaf)};
    }
    if (kind.text == "split") {
        auto split = read_split(fields);
        if (!split) return fail(split.error());
        return SessionNode{std::move(*split)};
    }
    return fail(fmt::format("unknown variant `{}`, expected `leaf` or `split`", kind.text));
}

Result<SessionNode> read_node(const json::Value& v) {
    if (v.is_object()) {
        const json::Value* kind = nullptr;
        for (const auto& [key, value] : v.members) {
            if (key != "kind") continue;
            // A second "kind" key is rejected rather than letting one of them win.
            if (kind) return fail(json::duplicate_field("kind"));
            kind = &value;
        }
        if (!kind) return fail(json::missing_field("kind"));
        // The record reader skips `kind` as an unknown key.
        return read_variant(*kind, v);
    }
    if (v.is_array()) {
        // Array form: the first item is the tag, and the remaining items, copied into a new array,
        // go to that variant's reader. An empty array has no tag.
        if (v.items.empty())
            return fail(json::invalid_length(0, "internally tagged enum SessionNode"));
        json::Value rest = json::Value::array({v.items.begin() + 1, v.items.end()});
        return read_variant(v.items[0], rest);
    }
    return fail(json::invalid_type(v, "internally tagged enum SessionNode"));
}

Result<SessionTab> read_tab(const json::Value& v) {
    const json::RecordShape shape{"SessionTab", kTabFields, kTabFields.size()};
    SessionTab tab;
    auto field = [&](std::size_t i, const json::Value& f) -> Status {
        switch (i) {
            case 0: return put(tab.id, json::to_string(f));
            case 1: return put(tab.title, json::to_string(f));
            case 2: return put(tab.root_pane, read_node(f));
            default: return put(tab.active_pane_id, json::to_string(f));
        }
    };
    auto finish = [&](const std::vector<bool>& seen) {
        return json::require_fields(shape, seen, kTabRequired);
    };
    if (auto s = json::read_record(v, shape, field, finish); !s) return fail(s.error());
    return tab;
}

// Writes the keys the readers accept, with "kind" first, so the output reads back through
// read_node's object form.
void write_node(json::Writer& w, const SessionNode& node) {
    w.begin_object();
    if (const auto* leaf = std::get_if<SessionLeaf>(&node.node)) {
        w.key("kind").str("leaf");
        w.key("id").str(leaf->id);
        w.key("sessionId").str(leaf->session_id);
        w.key("profileName").opt_str(leaf->profile_name);
        w.key("profileCommand").opt_str(leaf->profile_command);
        w.key("profileArgs").str_list(leaf->profile_args);
        w.key("cwd").opt_str(leaf->cwd);
        w.key("titleOverride").opt_str(leaf->title_override);
        w.key("locked").boolean(leaf->locked);
        w.key("zoomed").boolean(leaf->zoomed);
    } else {
        const auto& split = std::get<SessionSplit>(node.node);
        w.key("kind").str("split");
        w.key("id").str(split.id);
        w.key("direction").str(split.direction);
        w.key("ratios").begin_array();
        for (float r : split.ratios) w.f32(r);
        w.end_array();
        w.key("children").begin_array();
        for (const auto& child : split.children) write_node(w, child);
        w.end_array();
    }
    w.end_object();
}

bool blank(std::string_view s) {
    return text::trim(s).empty();
}

// Depth is 0 at a tab's root pane, so up to 33 nested levels pass.
Status validate_node(const SessionNode& node, int depth) {
    if (depth > kMaxNodeDepth) return fail("session layout is nested too deeply");
    if (const auto* leaf = std::get_if<SessionLeaf>(&node.node)) {
        if (blank(leaf->id)) return fail("pane id cannot be empty");
        return {};
    }
    const auto& split = std::get<SessionSplit>(node.node);
    if (blank(split.id) || (split.direction != "row" && split.direction != "column"))
        return fail("split id or direction is invalid");
    // A split needs at least two children and exactly one ratio per child.
    if (split.children.size() < 2 || split.ratios.size() != split.children.size())
        return fail("split children and ratios are inconsistent");
    for (float r : split.ratios)
        if (!std::isfinite(r) || !(r > 0)) return fail("split ratio is invalid");
    for (const auto& child : split.children)
        if (auto s = validate_node(child, depth + 1); !s) return s;
    return {};
}

// Saves replace three sibling files step by step; commands may run on
// several threads at once, so one save or load at a time.
std::mutex& files_mutex() {
    // A function-local static, built on first use and shared by save_session_to and
    // load_session_from.
    static std::mutex m;
    return m;
}

// Appends to the whole name: "session.json" plus ".bak" gives "session.json.bak" in the same
// directory.
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path p = path;
    p += std::string(suffix);
    return p;
}

}  // namespace

Result<SessionSnapshot> read_snapshot(const json::Value& v) {
    const json::RecordShape shape{"SessionSnapshot", kSnapshotFields, kSnapshotFields.size()};
    SessionSnapshot snap;
    auto field = [&](std::size_t i, const json::Value& f) -> Status {
        switch (i) {
            // Read as unsigned 32-bit; validate_session later accepts only 1.
            case 0: return put(snap.version, json::to_u32(f));
            case 1: return put(snap.tabs, json::to_list<SessionTab>(f, read_tab));
            default: return put(snap.active_tab_id, json::to_optional(f, json::to_string));
        }
    };
    auto finish = [&](const std::vector<bool>& seen) {
        return json::require_fields(shape, seen, kSnapshotRequired);
    };
    if (auto s = json::read_record(v, shape, field, finish); !s) return fail(s.error());
    return snap;
}

Result<SessionSnapshot> parse_snapshot(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return fail(v.error());
    return read_snapshot(*v);
}

std::string to_compact_json(const SessionSnapshot& s) {
    json::Writer w;
    w.begin_object();
    w.key("version").u64(s.version);
    w.key("tabs").begin_array();
    for (const auto& tab : s.tabs) {
        w.begin_object();
        w.key("id").str(tab.id);
        w.key("title").str(tab.title);
        w.key("rootPane");
        write_node(w, tab.root_pane);
        w.key("activePaneId").str(tab.active_pane_id);
        w.end_object();
    }
    w.end_array();
    w.key("activeTabId").opt_str(s.active_tab_id);
    w.end_object();
    return w.take();
}

std::string to_pretty_json(const SessionSnapshot& s) {
    // The file form is the compact text re-indented, so both forms hold the same content.
    return json::pretty(to_compact_json(s));
}

Status validate_session(const SessionSnapshot& s) {
    if (s.version != 1) return fail(fmt::format("unsupported session version {}", s.version));
    if (s.tabs.size() > kMaxTabs) return fail("session contains too many tabs");
    for (std::size_t i = 0; i < s.tabs.size(); ++i) {
        const auto& tab = s.tabs[i];
        bool repeated = false;
        // Compares each tab with every earlier one; the 100-tab limit above bounds this quadratic
        // scan.
        for (std::size_t j = 0; j < i && !repeated; ++j) repeated = s.tabs[j].id == tab.id;
        if (blank(tab.id) || repeated) return fail("session contains an empty or duplicate tab id");
        if (auto r = validate_node(tab.root_pane, 0); !r) return r;
    }
    return {};
}

std::filesystem::path session_path() {
    return app_data_dir() / "session.json";
}

Status save_session_to(const std::filesystem::path& path, const SessionSnapshot& s) {
    // Validation comes before any file is touched, so a rejected snapshot leaves session.json and
    // its backup as they were.
    if (auto v = validate_session(s); !v) return v;
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has no directory to create or to hold the temporary file.
    if (parent.empty()) return fail("session path has no parent");

    // Held from directory creation through the final rename.
    std::lock_guard lock(files_mutex());
    if (auto made = platform::create_private_dir_all(parent); !made) return made;

    // The temporary file sits beside the target, named after it plus a dot, so the rename stays
    // within one directory.
    auto tmp = platform::write_temp_file(parent, path.filename().string() + ".", to_pretty_json(s));
    if (!tmp) return fail(tmp.error());
    std::error_code ec;
    // A failed backup copy does not stop the save, and an error from exists counts as no old file.
    if (std::filesystem::exists(path, ec))
        (void)platform::copy_file_replacing(path, sibling(path, ".bak"));  // best effort
    // Renamed over the old file in one step: there is no moment without a
    // session.json, so a process killed mid-save loses nothing.
    return platform::rename_into_place(*tmp, path);
}

namespace {

// Empty when there is no file at all.
Result<std::optional<SessionSnapshot>> read_session_file(const std::filesystem::path& path) {
    std::error_code ec;
    // An error while checking existence counts as no file, giving an empty result rather than an
    // error.
    if (!std::filesystem::exists(path, ec) || ec) return std::optional<SessionSnapshot>();
    auto text = platform::read_file(path);
    if (!text) return fail(text.error());
    auto snap = parse_snapshot(*text);
    if (!snap) return fail(snap.error());
    // A file that parses but breaks the layout rules is an error like a parse failure, which lets
    // load_session_from fall back to the backup.
    if (auto v = validate_session(*snap); !v) return fail(v.error());
    return std::optional<SessionSnapshot>(std::move(*snap));
}

}  // namespace

Result<std::optional<SessionSnapshot>> load_session_from(const std::filesystem::path& path) {
    std::lock_guard lock(files_mutex());
    auto current = read_session_file(path);
    // Example: if session.json is unparsable and session.json.bak is valid, the backup is
    // returned. If there is no backup file either, the parse error of session.json is returned.
    if (current && *current) return current;
    // The previous layout rather than none when the file is missing or cannot
    // be read; its own error counts only when there is no backup either.
    auto backup = read_session_file(sibling(path, ".bak"));
    if (backup && *backup) return backup;
    return current;
}

}  // namespace ulvaro::session

namespace ulvaro {
namespace {

cmd::Reply session_load_command(cmd::Call&) {
    auto snap = session::load_session_from(session::session_path());
    if (!snap) return fail(snap.error());
    // With no file anywhere, the reply is JSON null.
    if (!*snap) return std::string(cmd::kNull);
    return session::to_compact_json(**snap);
}

cmd::Reply session_save_command(cmd::Call& call) {
    cmd::Args args(call);
    // The argument goes through the same reader as the file, and save_session_to then validates
    // it.
    auto snap = args.record<session::SessionSnapshot>("snapshot", session::read_snapshot);
    if (!snap) return fail(snap.error());
    return cmd::unit_reply(session::save_session_to(session::session_path(), *snap));
}

constexpr std::array<cmd::CommandDef, 2> kCommands = {{
    {"session_load", session_load_command},
    {"session_save", session_save_command},
}};

}  // namespace

std::span<const cmd::CommandDef> session_commands() {
    return kCommands;
}

}  // namespace ulvaro
