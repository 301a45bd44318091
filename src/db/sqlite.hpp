#pragma once
// A thin RAII layer over SQLite: a connection, prepared statements with
// numbered parameters, stepping and columns. Errors carry SQLite's own text.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::db {

class Statement;

// Told SQLite's text whenever a call finds the file itself damaged (not a
// database, or malformed: SQLITE_NOTADB, SQLITE_CORRUPT and their extended
// codes); the call still fails with that text.
using DamageListener = std::function<void(const std::string& error)>;

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db), damage_(std::make_unique<DamageListener>()) {}
    Connection(Connection&& o) noexcept : db_(o.db_), damage_(std::move(o.damage_)) {
        o.db_ = nullptr;
    }
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens with explicit flags (sqlite3_open_v2).
    static Result<Connection> open(const std::string& path, int flags);

    Status busy_timeout(int ms);
    // Runs a batch of statements.
    Status exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    std::int64_t last_insert_rowid() const;
    int changes() const;
    std::string error_text() const;
    sqlite3* raw() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

    // Replaces any earlier listener, for every later call on the connection
    // and on its statements.
    void on_damage(DamageListener listener);

private:
    sqlite3* db_ = nullptr;
    // On the heap, so that statements keep reaching it when the connection moves.
    std::unique_ptr<DamageListener> damage_;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* st, const DamageListener* damage = nullptr)
        : db_(db), st_(st), damage_(damage) {}
    Statement(Statement&& o) noexcept : db_(o.db_), st_(o.st_), damage_(o.damage_) {
        o.st_ = nullptr;
    }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1 (?1, ?2, ...).
    Status bind(int index, std::int64_t v);
    Status bind(int index, int v) { return bind(index, static_cast<std::int64_t>(v)); }
    Status bind(int index, double v);
    Status bind(int index, std::string_view v);
    Status bind(int index, const char* v) { return bind(index, std::string_view(v)); }
    Status bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
    Status bind_null(int index);
    Status bind(int index, const std::optional<std::string>& v) {
        return v ? bind(index, std::string_view(*v)) : bind_null(index);
    }
    Status bind(int index, const std::optional<std::int64_t>& v) {
        return v ? bind(index, *v) : bind_null(index);
    }

    // True while a row is available; false when done.
    Result<bool> step();
    // Steps to the end (statements without rows).
    Status run();
    Status reset();

    bool is_null(int col) const;
    std::int64_t column_int64(int col) const;
    double column_double(int col) const;
    std::string column_text(int col) const;
    std::optional<std::string> column_optional_text(int col) const;
    std::optional<std::int64_t> column_optional_int64(int col) const;

private:
    std::string error_text() const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    const DamageListener* damage_ = nullptr;  // its connection's
};

}  // namespace ulvaro::db
