#pragma once
// The one place where the shared state objects are built and registered, for
// the window shell and the headless shell alike.
#include <memory>

#include "commands/call.hpp"

namespace ulvaro {

// Opens the history connection (falling back to memory) and the SSH
// connection on data.db, then registers PtyManager, HistoryDb, McpManager and
// SshDb in that order. Panics when no history or no SSH connection can be had.
std::unique_ptr<cmd::AppHandle> build_app_handle(std::shared_ptr<cmd::EventSink> events);

// Closes the history and SSH connections, so that the last one out
// checkpoints the write-ahead log into data.db; for a normal exit, once no
// more commands run. Later uses of the connections fail.
void close_databases(cmd::AppHandle& app);

// Stops every MCP server the app started; for the exit.
void stop_mcp_servers(cmd::AppHandle& app);

}  // namespace ulvaro
