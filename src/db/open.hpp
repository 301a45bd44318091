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
// on_damage hears of a damaged file from the first statement on, and stays
// on the connection.
Result<Connection> open_with_schema(const std::string& path, std::string_view schema,
                                    DamageListener on_damage = {});

// Whether an opening failed on the schema-version rule: a file of a newer
// build, which is not damage and is left as it is.
bool is_newer_version_error(std::string_view error);

// Copies a database whole, through SQLite, to a temporary beside `to` that
// then takes the name; fails, and leaves `to` as it was, when the source is
// not a sound database (on_damage hears of that).
Status copy_database_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          const DamageListener& on_damage = {});

// The one-time backup beside the database file: data.db.v0.bak.
std::filesystem::path backup_path(const std::filesystem::path& db_path);

// Copies the database file once to <name>.v0.bak before any script touches
// it: nothing when the file is missing or the backup already exists. A
// damaged file is not copied: the one backup must be one to start from.
Status backup_database_once(const std::filesystem::path& db_path,
                            const DamageListener& on_damage = {});

// The history connection on <data dir>/data.db (creating the data directory).
Result<Connection> open_history_database(std::string_view schema,
                                         const DamageListener& on_damage = {});

// ":memory:" with the script run on it: a store for this run only.
Result<Connection> open_in_memory(std::string_view script);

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
Result<Connection> open_ssh_database(std::string_view schema, bool retry_backup = true,
                                     const DamageListener& on_damage = {});

}  // namespace ulvaro::db
