/*
 * Keeps the user's MCP server list as a JSON array of objects in the app data folder.
 * read_mcp_server turns one object into a McpServerConfig by the field's position in kFields, and
 * write_mcp_server_fields writes the same seven keys back in that order. load_mcp_servers reads
 * the whole file. save_mcp_servers validates every entry and then replaces the file whole.
 * save_server and remove_servers do a load, change, save cycle while holding list_file_mutex, so
 * concurrent edits cannot lose each other's change.
 */
#include "mcp/servers.hpp"

#include <system_error>

#include "app/data_dir.hpp"
#include "core/os_error.hpp"
#include "core/text_util.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace ulvaro::mcp {
namespace {

// read_record reports each field by its index here, so this order must match the switch cases in
// read_mcp_server (0 is id, 6 is enabled).
constexpr std::string_view kFields[] = {"id",   "name",     "transport", "command",
                                        "args", "endpoint", "enabled"};
// The 7 is the number of entries in kFields.
const json::RecordShape kShape{"McpServerConfig", kFields, 7};

// Moves a parsed value into its field on success; otherwise passes the parse error on and leaves
// the field as it was.
template <class T>
Status assign(T& out, Result<T> r) {
    if (!r) return fail(r.error());
    out = std::move(*r);
    return {};
}

}  // namespace

std::filesystem::path mcp_servers_path() {
    return app_data_dir() / "mcp-servers.json";
}

std::mutex& list_file_mutex() {
    static std::mutex m;
    return m;
}

Result<McpServerConfig> read_mcp_server(const json::Value& v) {
    McpServerConfig s;
    auto status = json::read_record(
        v, kShape,
        [&](std::size_t i, const json::Value& f) -> Status {
            switch (i) {
                case 0: return assign(s.id, json::to_string(f));
                case 1: return assign(s.name, json::to_string(f));
                case 2: return assign(s.transport, json::to_string(f));
                case 3:
                    return assign(s.command, json::to_optional<std::string>(f, json::to_string));
                case 4: return assign(s.args, json::to_string_list(f));
                case 5:
                    return assign(s.endpoint, json::to_optional<std::string>(f, json::to_string));
                // Index 6, "enabled", is the only case left.
                default: return assign(s.enabled, json::to_bool(f));
            }
        },
        [&](const std::vector<bool>& seen) {
            // id, name, transport and enabled must be present. command, args and endpoint may be
            // absent and keep their defaults: nullopt, an empty list and nullopt.
            constexpr std::size_t required[] = {0, 1, 2, 6};
            return json::require_fields(kShape, seen, required);
        });
    if (!status) return fail(status.error());
    return s;
}

void write_mcp_server_fields(json::Writer& w, const McpServerConfig& s) {
    w.key("id").str(s.id);
    w.key("name").str(s.name);
    w.key("transport").str(s.transport);
    w.key("command").opt_str(s.command);
    w.key("args").str_list(s.args);
    w.key("endpoint").opt_str(s.endpoint);
    w.key("enabled").boolean(s.enabled);
}

Status validate_mcp_server(const McpServerConfig& s) {
    if (text::trim(s.id).empty() || text::trim(s.name).empty())
        return fail("MCP server id and name are required");
    // Only the field for the chosen transport is checked. For example, "http" with an endpoint ""
    // fails, and a command set alongside it is ignored.
    if (s.transport == "http") {
        if (s.endpoint && !s.endpoint->empty()) return {};
        return fail("HTTP MCP servers require an endpoint");
    }
    if (s.transport == "stdio") {
        if (s.command && !s.command->empty()) return {};
        return fail("stdio MCP servers require a command");
    }
    return fail("MCP transport must be stdio or http");
}

Result<std::vector<McpServerConfig>> load_mcp_servers() {
    const auto path = mcp_servers_path();
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    // A file that is missing, or whose status cannot be read, loads as an empty list rather than
    // an error.
    if (ec || !std::filesystem::exists(st)) return std::vector<McpServerConfig>{};
    auto bytes = platform::read_file(path);
    if (!bytes) return fail(bytes.error());
    auto value = json::parse(*bytes);
    if (!value) return fail(value.error());
    return json::to_list<McpServerConfig>(*value, read_mcp_server);
}

Status save_mcp_servers(const std::vector<McpServerConfig>& list) {
    // Every entry is validated before the folder or file is touched, so one bad entry leaves the
    // file as it was.
    for (const auto& s : list)
        if (auto v = validate_mcp_server(s); !v) return v;
    const auto path = mcp_servers_path();
    if (auto s = platform::create_private_dir_all(path.parent_path()); !s) return s;
    json::Writer w;
    w.begin_array();
    for (const auto& s : list) {
        w.begin_object();
        write_mcp_server_fields(w, s);
        w.end_object();
    }
    w.end_array();
    // replace_file writes the bytes to a temporary sibling and renames it over the file, so a
    // failure keeps the previous content.
    return platform::replace_file(path, json::pretty(w.text()));
}

const McpServerConfig* find_server(const std::vector<McpServerConfig>& list,
                                   const std::string& id) {
    for (const auto& s : list)
        if (s.id == id) return &s;
    return nullptr;
}

Status save_server(const McpServerConfig& server) {
    if (auto v = validate_mcp_server(server); !v) return v;
    // The lock is taken only after validation and covers both the load and the save.
    std::lock_guard lock(list_file_mutex());
    auto list = load_mcp_servers();
    if (!list) return fail(list.error());
    bool replaced = false;
    for (auto& s : *list)
        if (s.id == server.id) {
            s = server;
            replaced = true;
            break;
        }
    // When several entries share an id, only the first is replaced; a new id is appended at the
    // end.
    if (!replaced) list->push_back(server);
    return save_mcp_servers(*list);
}

Status remove_servers(const std::string& id) {
    std::lock_guard lock(list_file_mutex());
    auto list = load_mcp_servers();
    if (!list) return fail(list.error());
    // Removes every entry with this id, not just the first.
    std::erase_if(*list, [&](const McpServerConfig& s) { return s.id == id; });
    return save_mcp_servers(*list);
}

}  // namespace ulvaro::mcp
