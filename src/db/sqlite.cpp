/*
 * Wraps SQLite handles in move-only Connection and Statement owners and sends every failure of
 * exec, prepare and step through tell_damage. The connection keeps its damage listener on the heap
 * and each statement holds a plain pointer to it, so a listener set later, or a move of the
 * connection, still reaches statements already prepared. The connection must outlive its
 * statements for that pointer to stay valid.
 */
#include "db/sqlite.hpp"

#include <utility>

namespace ulvaro::db {
namespace {

// Hands the text on, first to the listener when the failure that just
// happened on db says the file is damaged.
std::string tell_damage(sqlite3* db, const DamageListener* listener, std::string text) {
    // Masking the extended code to its low byte gives the primary code: SQLITE_CORRUPT_VTAB (267)
    // becomes 267 & 0xff = 11, SQLITE_CORRUPT, so extended variants count as damage too.
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    // A statement made without a listener passes null, and a default-constructed std::function is
    // empty; both skip the call.
    if (listener && *listener && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB))
        (*listener)(text);
    return text;
}

}  // namespace

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        // This connection's own handle is closed before it takes the other's; the old listener is
        // freed by the unique_ptr move below.
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(o.db_, nullptr);
        // The source is left with no listener; a later on_damage on it creates a fresh one.
        damage_ = std::move(o.damage_);
    }
    return *this;
}

Connection::~Connection() {
    if (db_) sqlite3_close_v2(db_);
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even on failure; its message is more specific
        // than the bare code text, and that handle must still be closed.
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db) sqlite3_close_v2(db);
        return fail(text);
    }
    return Connection(db);
}

std::string Connection::error_text() const {
    return db_ ? sqlite3_errmsg(db_) : "database is not open";
}

void Connection::on_damage(DamageListener listener) {
    // Assigned in place: statements already prepared point at it.
    if (!damage_) damage_ = std::make_unique<DamageListener>();
    *damage_ = std::move(listener);
}

Status Connection::busy_timeout(int ms) {
    if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) return fail(error_text());
    return {};
}

Status Connection::exec(std::string_view sql) {
    // Copied into a std::string because sqlite3_exec needs a NUL-terminated text and a string_view
    // need not be one.
    std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // sqlite3_exec fills err with its own message when it can; otherwise the connection's last
        // message is used. sqlite3_free accepts null.
        std::string msg = err ? err : error_text();
        sqlite3_free(err);
        return fail(tell_damage(db_, damage_.get(), std::move(msg)));
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* st = nullptr;
    // The explicit length lets an unterminated view be prepared; only the first statement in the
    // text is compiled and the rest is ignored.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK)
        return fail(tell_damage(db_, damage_.get(), error_text()));
    // A default-constructed connection passes a null listener pointer, which tell_damage accepts.
    return Statement(db_, st, damage_.get());
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}
int Connection::changes() const {
    return sqlite3_changes(db_);
}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (st_) sqlite3_finalize(st_);
        db_ = o.db_;
        st_ = std::exchange(o.st_, nullptr);
        // Only the statement handle is taken from the source; the connection and listener pointers
        // are shared values and are simply copied.
        damage_ = o.damage_;
    }
    return *this;
}

Statement::~Statement() {
    if (st_) sqlite3_finalize(st_);
}

std::string Statement::error_text() const {
    return sqlite3_errmsg(db_);
}

Status Statement::bind(int index, std::int64_t v) {
    if (sqlite3_bind_int64(st_, index, v) != SQLITE_OK) return fail(error_text());
    return {};
}
Status Statement::bind(int index, double v) {
    if (sqlite3_bind_double(st_, index, v) != SQLITE_OK) return fail(error_text());
    return {};
}
Status Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may end right after this
    // call.
    if (sqlite3_bind_text64(st_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        return fail(error_text());
    return {};
}
Status Statement::bind_null(int index) {
    if (sqlite3_bind_null(st_, index) != SQLITE_OK) return fail(error_text());
    return {};
}

Result<bool> Statement::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(tell_damage(db_, damage_, error_text()));
}

Status Statement::run() {
    // Rows are stepped past and dropped until SQLITE_DONE; the first failure ends the loop.
    for (;;) {
        auto r = step();
        if (!r) return fail(r.error());
        if (!*r) return {};
    }
}

Status Statement::reset() {
    // Bindings are cleared along with the reset, so any parameter not bound again before the next
    // step reads as NULL. The result always reports success.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    return {};
}

bool Statement::is_null(int col) const {
    return sqlite3_column_type(st_, col) == SQLITE_NULL;
}
std::int64_t Statement::column_int64(int col) const {
    return sqlite3_column_int64(st_, col);
}
double Statement::column_double(int col) const {
    return sqlite3_column_double(st_, col);
}
std::string Statement::column_text(int col) const {
    // The text is fetched before its length, so the byte count is that of the UTF-8 form; a NULL
    // column gives a null pointer and so an empty string.
    const unsigned char* t = sqlite3_column_text(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n))
             : std::string();
}
std::optional<std::string> Statement::column_optional_text(int col) const {
    // NULL is checked first because the plain readers turn it into 0 or an empty string.
    if (is_null(col)) return std::nullopt;
    return column_text(col);
}
std::optional<std::int64_t> Statement::column_optional_int64(int col) const {
    if (is_null(col)) return std::nullopt;
    return column_int64(col);
}

}  // namespace ulvaro::db
