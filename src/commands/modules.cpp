/*
 * Collects each module's table function into one list for the dispatcher. The list holds pointers
 * to the functions, not the tables themselves, so a module's commands are reached only when the
 * caller invokes that entry.
 */
#include "commands/modules.hpp"

#include "ai/ai_cli.hpp"
#include "app/notices_command.hpp"
#include "app/quake.hpp"
#include "config/commands.hpp"
#include "history/history.hpp"
#include "mcp/manager.hpp"
#include "ports/ports.hpp"
#include "pty/pty.hpp"
#include "repo/repo_context.hpp"
#include "session/session.hpp"
#include "shell_integration/shell_integration.hpp"
#include "ssh/host_store.hpp"
#include "ssh/sftp.hpp"
#include "vault/vault.hpp"

// Module command tables (one line per module).

namespace ulvaro::cmd {

// A new vector is built on each call. Adding a module takes one entry here and its header include
// above, and the entry's position sets where its commands fall in the dispatcher's listing.
std::vector<ModuleTable> module_tables() {
    return {
        &ulvaro::config::config_commands,
        &ulvaro::app::quake_commands,
        &ulvaro::app::notices_commands,
        &ulvaro::ports_commands,
        &ulvaro::pty::pty_commands,
        &ulvaro::repo_commands,
        &ulvaro::ai_commands,
        &ulvaro::shell_integration_commands,
        &ulvaro::history_commands,
        &ulvaro::mcp::mcp_commands,
        &ulvaro::session_commands,
        &ulvaro::ssh_commands,
        &ulvaro::sftp_commands,
        &ulvaro::vault_commands,
    };
}

}  // namespace ulvaro::cmd
