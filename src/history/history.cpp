/*
 * Stores and searches shell-command history in SQLite. read_new_history_entry turns a JSON object
 * into a NewHistoryEntry, history_add trims and filters it (secrets, then exclude patterns
 * compiled once in a shared cache), stamps it with the current time and inserts it, and
 * search_history builds a prefix pattern, ranks the rows and decodes them into HistoryEntry values
 * that history_entries_json writes out. Every database access takes the connection's lock first
 * and holds it while its statement runs.
 */
#include "history/history.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <array>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/pattern.hpp"
#include "core/text_util.hpp"
#include "json/read.hpp"
#include "logging/log.hpp"
#include "logging/redact.hpp"

namespace ulvaro::history {
namespace {

constexpr std::string_view kInsert =
    "INSERT INTO history(command,cwd,repo,shell,exit_code,duration_ms,timestamp)\n"
    "             VALUES (?1,?2,?3,?4,?5,?6,?7)";

// Rows in the given cwd come first, then commands repeated most often among the rows that match,
// then the newest; LIMIT applies after this order.
constexpr std::string_view kSearch =
    "SELECT id,command,cwd,repo,shell,exit_code,duration_ms,timestamp FROM history\n"
    "             WHERE command LIKE ?1\n"
    "             ORDER BY CASE WHEN cwd = ?2 THEN 0 ELSE 1 END,\n"
    "                      COUNT(*) OVER (PARTITION BY command) DESC,\n"
    "                      timestamp DESC\n"
    "             LIMIT ?3";

constexpr std::array<std::string_view, 6> kEntryFields = {"command", "cwd",      "repo",
                                                          "shell",   "exitCode", "durationMs"};
// Indexes into kEntryFields: command, cwd and shell must be present; repo, exitCode and durationMs
// may be missing.
constexpr std::array<std::size_t, 3> kEntryRequired = {0, 1, 3};

Result<std::int64_t> unix_millis_now() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    // Refusing time before the epoch keeps every stored timestamp non-negative.
    if (since.count() < 0) return fail("system time is before the Unix epoch");
    return duration_cast<milliseconds>(since).count();
}

// Values outside int32 fail the whole search rather than wrap: 2147483648 gives "Integer
// 2147483648 out of range at index 5".
Result<std::int32_t> column_i32(const db::Statement& st, int col) {
    std::int64_t v = st.column_int64(col);
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return fail(fmt::format("Integer {} out of range at index {}", v, col));
    return static_cast<std::int32_t>(v);
}

}  // namespace

Result<NewHistoryEntry> read_new_history_entry(const json::Value& v) {
    const json::RecordShape shape{"NewHistoryEntry", kEntryFields, kEntryFields.size()};
    NewHistoryEntry e;
    // Called once for each field found, with its index in kEntryFields; index 5, durationMs, is
    // the only one left for the default case.
    auto field = [&](std::size_t i, const json::Value& f) -> Status {
        auto put = [](auto& slot, auto r) -> Status {
            if (!r) return fail(r.error());
            slot = std::move(*r);
            return {};
        };
        switch (i) {
            case 0: return put(e.command, json::to_string(f));
            case 1: return put(e.cwd, json::to_string(f));
            case 2: return put(e.repo, json::to_optional(f, json::to_string));
            case 3: return put(e.shell, json::to_string(f));
            case 4: return put(e.exit_code, json::to_optional(f, json::to_i32));
            default: return put(e.duration_ms, json::to_optional(f, json::to_i64));
        }
    };
    // Given which fields were seen, this fails when any of the required indexes is missing.
    auto finish = [&](const std::vector<bool>& seen) {
        return json::require_fields(shape, seen, kEntryRequired);
    };
    if (auto s = json::read_record(v, shape, field, finish); !s) return fail(s.error());
    return e;
}

void write_history_entry(json::Writer& w, const HistoryEntry& e) {
    w.begin_object();
    w.key("id").i64(e.id);
    w.key("command").str(e.command);
    w.key("cwd").str(e.cwd);
    w.key("repo").opt_str(e.repo);
    w.key("shell").str(e.shell);
    w.key("exitCode");
    // A missing exit code or duration is written as JSON null, not left out.
    e.exit_code ? w.i64(*e.exit_code) : w.null();
    w.key("durationMs");
    e.duration_ms ? w.i64(*e.duration_ms) : w.null();
    w.key("timestamp").i64(e.timestamp);
    w.end_object();
}

std::string history_entries_json(const std::vector<HistoryEntry>& entries) {
    json::Writer w;
    w.begin_array();
    for (const auto& e : entries) write_history_entry(w, e);
    w.end_array();
    return w.take();
}

namespace {

// Patterns are compiled once; an invalid one is kept as null so that it is
// logged only the first time it is met.
class PatternCache {
public:
    bool matches(std::string_view command, std::span<const std::string> patterns) {
        std::lock_guard lock(mutex_);
        // The size is checked once per call before any new pattern is added, so one call with many
        // patterns can still push it past 256 until the next call clears the whole cache; cleared
        // patterns are compiled again, and an invalid one is logged again.
        if (compiled_.size() > kMaxPatterns) compiled_.clear();
        for (const auto& p : patterns) {
            // A new key first holds null; only a key just added is compiled, so an invalid pattern
            // stays null and is neither compiled nor logged again.
            auto [it, added] = compiled_.try_emplace(p);
            if (added) it->second = compile(p);
            // PartialMatch succeeds when the pattern matches anywhere in the command, unless the
            // pattern anchors itself; the first match ends the scan.
            if (it->second && RE2::PartialMatch(command, *it->second)) return true;
        }
        return false;
    }

private:
    static std::unique_ptr<RE2> compile(const std::string& pattern) {
        auto re = compile_pattern(pattern);
        if (re->ok()) return re;
        logging::warn("ulvaro_lib::history", "ignored invalid history exclude pattern",
                      {{"pattern", pattern}, {"error", re->error()}});
        return nullptr;
    }

    static constexpr std::size_t kMaxPatterns = 256;
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<RE2>> compiled_;
};

PatternCache& pattern_cache() {
    static auto* cache = new PatternCache;  // used by threads that outlive statics
    return *cache;
}

}  // namespace

bool matches_exclude_pattern(std::string_view command, std::span<const std::string> patterns) {
    return pattern_cache().matches(command, patterns);
}

Result<bool> history_add(HistoryDb& db, const NewHistoryEntry& entry,
                         std::span<const std::string> exclude_patterns) {
    std::string_view command = text::trim(entry.command);
    // The trimmed command is what gets stored; an empty one is a silent drop (false), not an
    // error.
    if (command.empty()) return false;
    // A command carrying a secret is dropped whole, never stored redacted.
    if (logging::command_holds_secret(command)) return false;
    if (matches_exclude_pattern(command, exclude_patterns)) return false;
    // The time is taken before the lock, so waiting for the connection does not shift the
    // timestamp.
    auto now = unix_millis_now();
    if (!now) return fail(now.error());

    auto guard = db.connection().lock();
    if (!guard) return fail(guard.error());
    auto st = (*guard)->prepare(kInsert);
    if (!st) return fail(st.error());
    // Every bind runs before the loop checks them, and the first failing status is returned. The
    // int32 exit code is widened to an optional int64 so that it reaches the NULL-aware bind
    // overload.
    for (auto s : {st->bind(1, command), st->bind(2, entry.cwd), st->bind(3, entry.repo),
                   st->bind(4, entry.shell),
                   st->bind(5, entry.exit_code ? std::optional<std::int64_t>(*entry.exit_code)
                                               : std::nullopt),
                   st->bind(6, entry.duration_ms), st->bind(7, *now)})
        if (!s) return fail(s.error());
    if (auto s = st->run(); !s) return fail(s.error());
    return true;
}

Result<std::vector<HistoryEntry>> search_history(HistoryDb& db, std::string_view query,
                                                 const std::optional<std::string>& cwd,
                                                 std::uint32_t limit) {
    auto guard = db.connection().lock();
    if (!guard) return fail(guard.error());

    // Dropping % and _ keeps the query from adding LIKE wildcards, and the trailing % makes it a
    // prefix match: "git_st%" becomes "gitst%", which matches "gitstatus" but not "git status".
    std::string pattern;
    pattern.reserve(query.size() + 1);
    for (char c : query)
        if (c != '%' && c != '_') pattern += c;
    pattern += '%';
    // For example, 0 becomes 1, 500 becomes 200 and 50 stays 50.
    std::int64_t clamped = limit == 0 ? 1 : limit > 200 ? 200 : limit;

    auto st = (*guard)->prepare(kSearch);
    if (!st) return fail(st.error());
    // Without a cwd an empty string is bound, so only rows whose cwd is empty get the first rank.
    for (auto s :
         {st->bind(1, pattern), st->bind(2, cwd ? *cwd : std::string()), st->bind(3, clamped)})
        if (!s) return fail(s.error());

    std::vector<HistoryEntry> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        HistoryEntry e;
        e.id = st->column_int64(0);
        e.command = st->column_text(1);
        e.cwd = st->column_text(2);
        e.repo = st->column_optional_text(3);
        e.shell = st->column_text(4);
        // NULL is checked first because column_i32 would read it as 0 and report an exit code.
        if (!st->is_null(5)) {
            auto code = column_i32(*st, 5);
            if (!code) return fail(code.error());
            e.exit_code = *code;
        }
        e.duration_ms = st->column_optional_int64(6);
        e.timestamp = st->column_int64(7);
        out.push_back(std::move(e));
    }
    return out;
}

Status history_clear(HistoryDb& db) {
    auto guard = db.connection().lock();
    if (!guard) return fail(guard.error());
    // Removes every history row.
    auto st = (*guard)->prepare("DELETE FROM history");
    if (!st) return fail(st.error());
    return st->run();
}

}  // namespace ulvaro::history
