/*
 * Builds the application handle with its shared state objects and tears them down at exit.
 * shut_down stops the MCP servers before the database connections are closed. A state that was
 * never registered is skipped, so shut_down also works on a handle that lacks some of them.
 */
#include "app/state.hpp"

#include "app/databases.hpp"
#include "history/history.hpp"
#include "logging/log.hpp"
#include "mcp/manager.hpp"
#include "pty/pty.hpp"
#include "repo/repo_context.hpp"
#include "ssh/host_store.hpp"

namespace ulvaro {
namespace {

void close_connection(Mutex<db::Connection>& conn) {
    // Assigns a default connection under the lock, which replaces the open one; when the lock
    // cannot be had, the connection is left as it is.
    if (auto guard = conn.lock()) **guard = db::Connection();
}

void close_databases(cmd::AppHandle& app) {
    if (auto* history = app.states.get<history::HistoryDb>())
        close_connection(history->connection());
    if (auto* ssh = app.states.get<ssh::SshDb>()) close_connection(ssh->conn());
}

}  // namespace

void shut_down(cmd::AppHandle& app) {
    if (auto* mcp = app.states.get<mcp::McpManager>()) mcp->stop_all();
    close_databases(app);
}

std::unique_ptr<cmd::AppHandle> build_app_handle(std::shared_ptr<cmd::EventSink> events) {
    auto app = std::make_unique<cmd::AppHandle>();
    app->events = std::move(events);

    // Both connections are opened before any state is registered, and are then moved into the
    // HistoryDb and SshDb objects that own them.
    app::Databases databases = app::open_databases();

    // Registration order matters: PtyManager, HistoryDb, McpManager, SshDb.
    app->states.manage(std::make_shared<pty::PtyManager>());
    app->states.manage(std::make_shared<history::HistoryDb>(std::move(databases.history)));
    app->states.manage(std::make_shared<mcp::McpManager>());
    app->states.manage(std::make_shared<ssh::SshDb>(std::move(databases.ssh)));
    // Registered before any command can point it elsewhere (repo_watch).
    app->states.manage(std::make_shared<repo::WatchedFolder>(repo::process_working_dir()));
    return app;
}

}  // namespace ulvaro
