/*
 * Replaces a damaged database file and keeps a damage note beside it. set_aside_damaged moves the
 * file away, its -wal and -shm follow to the matching names, and the one-time backup is copied
 * into the freed path when copy_database_file accepts it. note_damage writes the note,
 * noted_damage reads it back and clear_damage_note removes it, so a damage met while running can
 * be acted on later.
 */
#include "db/recover.hpp"

#include <sqlite3.h>

#include "db/open.hpp"
#include "platform/files.hpp"
#include "platform/set_aside.hpp"

namespace ulvaro::db {
namespace {

// SQLite's own files beside the database, which belong to it.
constexpr const char* kSiblings[] = {"-wal", "-shm"};

std::filesystem::path with_suffix(const std::filesystem::path& p, std::string_view suffix) {
    std::filesystem::path out = p;
    out += suffix;
    return out;
}

std::filesystem::path note_path(const std::filesystem::path& db_path) {
    return with_suffix(db_path, ".needs-recovery");
}

}  // namespace

Result<Replacement> replace_damaged_database(const std::filesystem::path& db_path) {
    auto aside = platform::set_aside_damaged(db_path);
    if (!aside) return fail(aside.error());
    // A log left behind would be replayed into the new file.
    for (const char* suffix : kSiblings) {
        const auto from = with_suffix(db_path, suffix);
        if (!file_exists(from)) continue;
        auto moved = platform::rename_unless_taken(from, with_suffix(*aside, suffix));
        if (!moved) return fail(moved.error());
        // A false result means the target name is already taken, so the move did not happen and
        // the replacement ends with an error instead of going on.
        if (!*moved) return fail(with_suffix(*aside, suffix).string() + " already exists");
    }
    // Starts as "no backup used, no backup error": with no backup file, that is what the caller
    // gets, and the path stays empty for the next opening to create.
    Replacement out{*aside, false, {}};
    const auto backup = backup_path(db_path);
    if (!file_exists(backup)) return out;
    // Copied, never moved: it stays the one copy to start from.
    if (auto copied = copy_database_file(backup, db_path); copied)
        out.from_backup = true;
    else
        out.backup_error = copied.error();
    return out;
}

Status note_damage(const std::filesystem::path& db_path, std::string_view error) {
    return platform::replace_file(note_path(db_path), error);
}

std::optional<std::string> noted_damage(const std::filesystem::path& db_path) {
    const auto note = note_path(db_path);
    if (!file_exists(note)) return std::nullopt;
    auto text = platform::read_utf8_file(note);
    // A note that is empty or cannot be read still counts as damage; SQLite's generic text for
    // SQLITE_CORRUPT is returned in its place.
    return text && !text->empty() ? *text : std::string(sqlite3_errstr(SQLITE_CORRUPT));
}

void clear_damage_note(const std::filesystem::path& db_path) {
    std::error_code ignored;
    // The error is dropped, so a missing note or a failed removal never reaches the caller.
    std::filesystem::remove(note_path(db_path), ignored);
}

}  // namespace ulvaro::db
