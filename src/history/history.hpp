#pragma once
// The command history: one table in data.db on its own connection, prefix
// search ordered by working directory, frequency and recency.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/mutex.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace ulvaro::history {

// clang-format off
// Run as one batch whenever the file's schema version is 1 or less.
inline constexpr std::string_view kHistorySchema =
    "PRAGMA journal_mode=WAL;\n"
    "                 PRAGMA synchronous=NORMAL;\n"
    "                 CREATE TABLE IF NOT EXISTS history (\n"
    "                   id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                   command TEXT NOT NULL,\n"
    "                   cwd TEXT NOT NULL,\n"
    "                   repo TEXT,\n"
    "                   shell TEXT NOT NULL,\n"
    "                   exit_code INTEGER,\n"
    "                   duration_ms INTEGER,\n"
    "                   timestamp INTEGER NOT NULL\n"
    "                 );\n"
    "                 CREATE INDEX IF NOT EXISTS idx_history_command ON history(command);\n"
    "                 CREATE INDEX IF NOT EXISTS idx_history_timestamp ON history(timestamp DESC);\n"
    "                 PRAGMA user_version=1;";

// The in-memory stand-in when data.db cannot be used: same columns, nothing else.
inline constexpr std::string_view kHistoryFallbackTable =
    "CREATE TABLE history (\n"
    "                   id INTEGER PRIMARY KEY AUTOINCREMENT, command TEXT NOT NULL, cwd TEXT NOT NULL,\n"
    "                   repo TEXT, shell TEXT NOT NULL, exit_code INTEGER, duration_ms INTEGER,\n"
    "                   timestamp INTEGER NOT NULL\n"
    "                 );";
// clang-format on

// The shared state object: the history connection behind its mutex.
class HistoryDb {
public:
    explicit HistoryDb(db::Connection connection) : connection_(std::move(connection)) {}
    Mutex<db::Connection>& connection() { return connection_; }

private:
    Mutex<db::Connection> connection_;
};

struct NewHistoryEntry {
    std::string command;
    std::string cwd;
    std::optional<std::string> repo;
    std::string shell;
    std::optional<std::int32_t> exit_code;
    std::optional<std::int64_t> duration_ms;
};

struct HistoryEntry {
    std::int64_t id = 0;
    std::string command;
    std::string cwd;
    std::optional<std::string> repo;
    std::string shell;
    std::optional<std::int32_t> exit_code;
    std::optional<std::int64_t> duration_ms;
    std::int64_t timestamp = 0;
};

// Object (any key order, unknown keys ignored) or an array of exactly six values.
Result<NewHistoryEntry> read_new_history_entry(const json::Value& v);

void write_history_entry(json::Writer& w, const HistoryEntry& e);
std::string history_entries_json(const std::vector<HistoryEntry>& entries);

// True when stored. False, and nothing stored, for an empty command, one holding a secret and
// one that matches any of the exclude patterns (RE2 syntax; an invalid
// pattern is skipped and logged once).
Result<bool> history_add(HistoryDb& db, const NewHistoryEntry& entry,
                         std::span<const std::string> exclude_patterns = {});

// True when the command matches one of the valid patterns.
bool matches_exclude_pattern(std::string_view command, std::span<const std::string> patterns);

// The one query behind search and export.
Result<std::vector<HistoryEntry>> search_history(HistoryDb& db, std::string_view query,
                                                 const std::optional<std::string>& cwd,
                                                 std::uint32_t limit);

Status history_clear(HistoryDb& db);

}  // namespace ulvaro::history

namespace ulvaro {
std::span<const cmd::CommandDef> history_commands();
}
