/*
 * Opens the app's SQLite files. The on-disk data file lives in the app data directory and goes
 * through create_private_file before SQLite opens it. It can be backed up once beforehand, is
 * refused when its user_version exceeds kSchemaVersion, and then runs the caller's schema script.
 * Backups use SQLite's online backup into a ".tmp" file, whole-file checked first and renamed into
 * place only when complete. In-memory databases serve as fallbacks.
 */
#include "db/open.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/data_dir.hpp"
#include "core/os_error.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace ulvaro::db {
namespace {

#ifndef SQLITE_OPEN_EXRESCODE
// Defined when the headers lack it; open_flags adds it only for library 3.37.0 or later.
#define SQLITE_OPEN_EXRESCODE 0x02000000
#endif

constexpr const char* kDbFile = "data.db";
// The newer-version error is built from these two pieces so that is_newer_version_error can
// recognise it by the same pieces.
constexpr std::string_view kNewerPrefix = "database version ";
constexpr std::string_view kNewerSuffix = " is newer than this app supports";

}  // namespace

// Any stat success counts, whatever the file type; a stat that fails for any reason, even
// permission, reads as missing.
bool file_exists(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

namespace {

Result<Connection> open_plain(const std::string& path) {
    auto conn = Connection::open(path, open_flags());
    if (!conn) return conn;
    // Every connection opened here waits up to kBusyTimeoutMs on a locked database.
    if (auto s = conn->busy_timeout(kBusyTimeoutMs); !s) return fail(s.error());
    return conn;
}

Result<std::int64_t> user_version(Connection& conn) {
    auto st = conn.prepare("PRAGMA user_version");
    if (!st) return fail(st.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    // No row reads as 0, the version of a new, empty file.
    if (!*row) return std::int64_t{0};
    return st->column_int64(0);
}

Result<Connection> open_data_file(std::string_view schema, bool backup,
                                  const DamageListener& on_damage) {
    const auto path = database_path();
    // The backup runs before the file is created or opened, so it copies what was on disk before
    // this schema script touches it.
    if (backup)
        if (auto s = backup_database_once(path, on_damage); !s) return fail(s.error());
    // SQLite gives its log files the database file's mode.
    if (auto s = platform::create_private_file(path); !s) return fail(s.error());
    return open_with_schema(path.string(), schema, on_damage);
}

// A file that only opens is not yet one to keep a copy of: a damaged page
// deep in a table shows only when it is read.
Status check_whole(Connection& conn, const DamageListener& on_damage) {
    // quick_check(1) stops at the first problem; a sound file gives exactly one row, "ok".
    // Anything else is reported with SQLITE_CORRUPT's text to both the listener and the caller.
    auto st = conn.prepare("PRAGMA quick_check(1)");
    if (!st) return fail(st.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row && st->column_text(0) == "ok") return {};
    std::string text = sqlite3_errstr(SQLITE_CORRUPT);
    if (on_damage) on_damage(text);
    return fail(text);
}

Status copy_database(const std::filesystem::path& from, const std::filesystem::path& to,
                     const DamageListener& on_damage) {
    std::error_code ignored;
    std::filesystem::remove(to, ignored);  // a leftover of an earlier attempt
    // The target exists, made by create_private_file, before SQLite opens it.
    if (auto s = platform::create_private_file(to); !s) return s;
    auto source = open_plain(from.string());
    if (!source) return fail(source.error());
    // Damage met while reading the source during the check or the copy also reaches the listener.
    source->on_damage(on_damage);
    if (auto s = check_whole(*source, on_damage); !s) return s;
    auto target = open_plain(to.string());
    if (!target) return fail(target.error());
    sqlite3_backup* b = sqlite3_backup_init(target->raw(), "main", source->raw(), "main");
    if (!b) return fail(target->error_text());
    // Backup steps do not wait on the busy timeout; wait as long as it would.
    int rc = SQLITE_BUSY;
    // Each try copies all pages at once (-1); with a timeout of T ms there are at most T/10 + 1
    // tries, 10 ms apart, before giving up busy.
    for (int waited = 0; waited <= kBusyTimeoutMs; waited += 10) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        sqlite3_sleep(10);
    }
    // Finished on every path to release the backup handle; the result comes from the last step.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return fail(sqlite3_errstr(rc));
    return {};
}

}  // namespace

int open_flags() {
    // NOMUTEX: SQLite does no locking of its own on these connections, so one connection must not
    // be used by two threads at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_libversion_number() >= 3037000) flags |= SQLITE_OPEN_EXRESCODE;
    return flags;
}

Result<Connection> open_with_schema(const std::string& path, std::string_view schema,
                                    DamageListener on_damage) {
    auto conn = open_plain(path);
    if (!conn) return conn;
    conn->on_damage(std::move(on_damage));
    auto version = user_version(*conn);
    if (!version) return fail(version.error());
    if (*version > kSchemaVersion)
        return fail(fmt::format("{}{}{}", kNewerPrefix, *version, kNewerSuffix));
    // The script runs on every open, so it must be harmless against a file that already has its
    // tables.
    if (auto s = conn->exec(schema); !s) return fail(s.error());
    return conn;
}

Status copy_database_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          const DamageListener& on_damage) {
    // SQLite's online backup reads the database as a connection sees it,
    // write-ahead log included; a plain file copy would miss what the log
    // still holds. Built beside it first: a half-written copy must never
    // take the name.
    std::filesystem::path partial = to;
    partial += ".tmp";
    auto made = copy_database(from, partial, on_damage);
    // A failed copy leaves no partial file behind, and the target name is untouched.
    if (!made) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return made;
    }
    return platform::rename_into_place(partial, to);
}

Status backup_database_once(const std::filesystem::path& db_path, const DamageListener& on_damage) {
    // With no database there is nothing to keep. An existing backup is never replaced, so the
    // first copy made is the one kept.
    if (!file_exists(db_path)) return {};
    const auto backup = backup_path(db_path);
    if (file_exists(backup)) return {};
    return copy_database_file(db_path, backup, on_damage);
}

std::filesystem::path backup_path(const std::filesystem::path& db_path) {
    std::filesystem::path backup = db_path;
    // For data.db this gives data.db.v0.bak.
    return backup.replace_extension("db.v0.bak");
}

bool is_newer_version_error(std::string_view error) {
    return error.starts_with(kNewerPrefix) && error.ends_with(kNewerSuffix);
}

Result<Connection> open_history_database(std::string_view schema, const DamageListener& on_damage) {
    // The directory and its parents must exist before the file can be made in it.
    if (auto s = platform::create_private_dir_all(app_data_dir()); !s) return fail(s.error());
    return open_data_file(schema, true, on_damage);
}

Result<Connection> open_in_memory(std::string_view script) {
    // Each connection to ":memory:" gets its own empty database, which is gone when that
    // connection closes.
    auto conn = open_plain(":memory:");
    if (!conn) return conn;
    if (auto s = conn->exec(script); !s) return fail(s.error());
    return conn;
}

Result<Connection> open_history_in_memory(std::string_view fallback_table_sql) {
    return open_in_memory(fallback_table_sql);
}

std::filesystem::path database_path() {
    return app_data_dir() / kDbFile;
}

Result<Connection> open_ssh_database(std::string_view schema, bool retry_backup,
                                     const DamageListener& on_damage) {
    // retry_backup decides only whether a one-time backup is attempted before opening.
    return open_data_file(schema, retry_backup, on_damage);
}

}  // namespace ulvaro::db
