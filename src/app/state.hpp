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

// What every way out does before the process ends: stops every MCP server
// the app started, then closes the history and SSH connections, so that the
// last one out checkpoints the write-ahead log into data.db. Later uses of
// the connections fail.
void shut_down(cmd::AppHandle& app);

}  // namespace ulvaro
