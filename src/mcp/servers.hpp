#pragma once
// The user's list of MCP servers, kept in mcp-servers.json.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace ulvaro::mcp {

struct McpServerConfig {
    std::string id;
    std::string name;
    std::string transport;  // "stdio" or "http"
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::optional<std::string> endpoint;
    bool enabled = false;
};

std::filesystem::path mcp_servers_path();

Result<McpServerConfig> read_mcp_server(const json::Value& v);
// The seven keys in field order (null for absent values).
void write_mcp_server_fields(json::Writer& w, const McpServerConfig& s);

Status validate_mcp_server(const McpServerConfig& s);

Result<std::vector<McpServerConfig>> load_mcp_servers();
Status save_mcp_servers(const std::vector<McpServerConfig>& list);

// The first server with this id, compared byte for byte.
const McpServerConfig* find_server(const std::vector<McpServerConfig>& list,
                                   const std::string& id);

// Replaces the first server with the same id, or appends it; then saves.
Status save_server(const McpServerConfig& server);
// Drops every server with the id; then saves (even when nothing was dropped).
Status remove_servers(const std::string& id);

// Serialises every read-change-write of the file; overlapping commands
// would otherwise overwrite each other's change.
std::mutex& list_file_mutex();

}  // namespace ulvaro::mcp
