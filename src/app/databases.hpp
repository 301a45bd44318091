#pragma once
// Start-up's two connections on data.db, whatever state the file is in: a
// damaged file is set aside and replaced, a folder that takes no writes
// gives stores for this run only, and the user is told once, in the window.
#include "db/sqlite.hpp"

namespace ulvaro::app {

struct Databases {
    db::Connection history;
    db::Connection ssh;
};

// Both on the file where it can be used; both in memory where it cannot.
// A damaged file (SQLite: not a database, or malformed, at the opening or
// noted by a call of the last run) is moved aside and the openings start
// over on a copy of the one-time backup, else on an empty file. Calls that
// find the file damaged later tell the user and note it for the next start.
// Panics as the opening rules say for a file of a newer build (the history
// error logged first), or when not even an in-memory store can be had.
Databases open_databases();

}  // namespace ulvaro::app
