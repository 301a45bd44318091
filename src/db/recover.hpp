#pragma once
// A damaged data.db is moved aside, never deleted, and a fresh file takes
// its place: a copy of the one-time backup where that is sound, else none
// (the next opening then starts an empty one). A damage that a call meets
// while the app runs is noted beside the file, for the next start to act on.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::db {

struct Replacement {
    std::filesystem::path aside;  // where the damaged file now is
    bool from_backup = false;     // the file is now a copy of the backup
    // Why a backup that exists was not used (not a sound database, or the
    // copy failed); empty when it was used or there is none.
    std::string backup_error;
};

// Moves db_path with its -wal and -shm to "<name>.damaged-<UTC stamp>" (and
// that name's -wal, -shm), where no earlier file is overwritten, then copies
// <name>.v0.bak in its place when that is a sound database. Fails only when
// the file cannot be moved.
Result<Replacement> replace_damaged_database(const std::filesystem::path& db_path);

// Leaves the note "the file is damaged: <error>" beside it.
Status note_damage(const std::filesystem::path& db_path, std::string_view error);

// The error a call noted, when there is a note.
std::optional<std::string> noted_damage(const std::filesystem::path& db_path);

// Removes the note (nothing when there is none).
void clear_damage_note(const std::filesystem::path& db_path);

}  // namespace ulvaro::db
