#pragma once
// Opening data.db: one file, two connections (history and SSH), each with the
// same flags, busy timeout and schema-version rule before its schema script.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace ulvaro::db {

inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr std::int64_t kSchemaVersion = 1;

// Read-write, create, URI names, no SQLite mutex; extended result codes when
// the linked library has them (3.37.0 and later).
int open_flags();

// Opens the file by those flags, sets the busy timeout, refuses a
// user_version above kSchemaVersion and runs the schema script as one batch.
Result<Connection> open_with_schema(const std::string& path, std::string_view schema);

// Copies the database file once to <name>.v0.bak before any script touches
// it: nothing when the file is missing or the backup already exists.
Status backup_database_once(const std::filesystem::path& db_path);

// The history connection on <data dir>/data.db (creating the data directory).
Result<Connection> open_history_database(std::string_view schema);

// The per-run fallback: ":memory:" with only the plain history table.
Result<Connection> open_history_in_memory(std::string_view fallback_table_sql);

// <data dir>/data.db
std::filesystem::path database_path();

// "Exists" as the backup rule means it: the file's metadata can be read.
bool file_exists(const std::filesystem::path& p);

// The SSH connection on the same file (the data directory is not created).
// retry_backup: the file existed before the history opening, so a backup
// that failed then is tried again; a file that the history opening has just
// created is not copied.
Result<Connection> open_ssh_database(std::string_view schema, bool retry_backup = true);

}  // namespace ulvaro::db
