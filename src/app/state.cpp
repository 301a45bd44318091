#include "app/state.hpp"

#include "core/panic.hpp"
#include "db/open.hpp"
#include "history/history.hpp"
#include "logging/log.hpp"
#include "mcp/manager.hpp"
#include "pty/pty.hpp"
#include "ssh/host_store.hpp"

namespace ulvaro {
namespace {

db::Connection history_connection() {
    auto conn = db::open_history_database(history::kHistorySchema);
    if (conn) return std::move(*conn);
    logging::error("ulvaro_lib", "failed to open history database", {{"error", conn.error()}});
    auto memory = db::open_history_in_memory(history::kHistoryFallbackTable);
    if (!memory) panic("history database unavailable");
    return std::move(*memory);
}

// No fallback: a database this build cannot use must not be written to.
db::Connection ssh_connection(bool had_file) {
    auto conn = db::open_ssh_database(ssh::kSshSchema, had_file);
    if (!conn) panic("SSH database unavailable");
    return std::move(*conn);
}

void close_connection(Mutex<db::Connection>& conn) {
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

    // The one-time backup is of a file from an earlier run, never of the one
    // this start has just created.
    const bool had_file = db::file_exists(db::database_path());
    db::Connection history = history_connection();
    db::Connection ssh = ssh_connection(had_file);

    // Registration order matters: PtyManager, HistoryDb, McpManager, SshDb.
    app->states.manage(std::make_shared<pty::PtyManager>());
    app->states.manage(std::make_shared<history::HistoryDb>(std::move(history)));
    app->states.manage(std::make_shared<mcp::McpManager>());
    app->states.manage(std::make_shared<ssh::SshDb>(std::move(ssh)));
    return app;
}

}  // namespace ulvaro
