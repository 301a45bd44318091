/*
 * Opens the history and SSH connections on one database file. It sets a damaged file aside at most
 * once per start, and falls back to in-memory stores when the file cannot be used. Damage arrives
 * through listeners. During opening, open_noting_damage records the first report so open_databases
 * can move the file and reopen. Afterwards, report_damage_once notes the damage for the next start
 * and queues a single notice for the run. moved_text and started_text compose the notice that
 * tells the user what recovery did.
 */
#include "app/databases.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/notices.hpp"
#include "core/panic.hpp"
#include "db/open.hpp"
#include "db/recover.hpp"
#include "history/history.hpp"
#include "logging/log.hpp"
#include "ssh/host_store.hpp"

namespace ulvaro::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSessionOnly = "history and SSH hosts are kept for this session only.";
constexpr const char* kEmpty = "an empty history and no SSH hosts";

// One opening, and what SQLite said of the file when it found it damaged.
struct Opened {
    // Starts as a failure, so a Pair whose SSH side was never opened reads as failed with "not
    // opened".
    Result<db::Connection> conn = fail("not opened");
    std::optional<std::string> damage;
};

template <class Open>
Opened open_noting_damage(const Open& open) {
    // Shared: the connection keeps the listener after this returns.
    auto seen = std::make_shared<std::optional<std::string>>();
    Opened out;
    // The listener keeps only the first report. Damage is read as soon as open returns, so reports
    // arriving later land in the shared slot and are never read.
    out.conn = open([seen](const std::string& error) {
        if (!*seen) *seen = error;
    });
    out.damage = *seen;
    return out;
}

struct Pair {
    Opened history, ssh;
    const std::optional<std::string>& damage() const {
        // History's damage takes precedence. An empty Pair yields the SSH side's empty value.
        return history.damage ? history.damage : ssh.damage;
    }
};

Pair open_pair(bool ssh_backup) {
    Pair p;
    p.history = open_noting_damage([](const db::DamageListener& listener) {
        return db::open_history_database(history::kHistorySchema, listener);
    });
    if (p.history.damage) return p;  // set aside before anything else reads it
    p.ssh = open_noting_damage([&](const db::DamageListener& listener) {
        return db::open_ssh_database(ssh::kSshSchema, ssh_backup, listener);
    });
    return p;
}

// What a call that meets a damaged file does, once per run: the call still
// fails; the user hears of it, and the next start sets the file aside.
db::DamageListener report_damage_once(const fs::path& path) {
    // The flag is shared by every copy of the listener, so the two connections together log and
    // notify once per run, whichever meets the damage first.
    auto once = std::make_shared<std::once_flag>();
    return [path, once](const std::string& error) {
        std::call_once(*once, [&] {
            logging::error("ulvaro_lib", "database file is damaged", {{"error", error}});
            std::string text =
                fmt::format("{} is damaged ({}): some of its history or SSH hosts cannot be read.",
                            path.string(), error);
            // When the note cannot be written, the next start will not know to move the file, so
            // the restart advice is left out and only a warning is logged.
            if (auto noted = db::note_damage(path, error); noted)
                text += fmt::format(
                    " Restart Ulvaro: it will move the file aside and go on from the copy saved "
                    "in {}, or with {} if that copy cannot be read.",
                    db::backup_path(path).string(), kEmpty);
            else
                logging::warn("ulvaro_lib", "failed to note the damaged database",
                              {{"error", noted.error()}});
            notices::add(std::move(text));
        });
    };
}

std::string moved_text(const fs::path& path, const std::string& reason, const db::Replacement& r) {
    return fmt::format("{} could not be read ({}). It was moved to {}; ", path.string(), reason,
                       r.aside.string());
}

std::string started_text(const fs::path& path, const db::Replacement& r) {
    const std::string backup = db::backup_path(path).string();
    // Three outcomes: the backup copy was used; the backup was tried and failed, and its error is
    // shown; otherwise Ulvaro starts empty.
    if (r.from_backup) return fmt::format("Ulvaro started with the copy saved in {}.", backup);
    if (!r.backup_error.empty())
        return fmt::format(
            "the copy saved in {} could not be read either ({}), so Ulvaro started with {}.",
            backup, r.backup_error, kEmpty);
    return fmt::format("Ulvaro started with {}.", kEmpty);
}

}  // namespace

Databases open_databases() {
    const fs::path path = db::database_path();
    // Taken before any opening, because opening creates the file. It decides whether a noted
    // damage has anything to move and whether a backup is made.
    const bool had_file = db::file_exists(path);
    std::string reason;  // why the file was replaced
    std::optional<Result<db::Replacement>> replaced;
    auto replace = [&](const std::string& why) {
        reason = why;
        replaced = db::replace_damaged_database(path);
        // On failure, replaced holds the error and the damage note is kept, so the next start
        // tries the move again.
        if (!*replaced) return;
        db::clear_damage_note(path);
        logging::warn("ulvaro_lib", "moved a damaged database aside",
                      {{"error", why}, {"path", (*replaced)->aside.string()}});
    };

    if (auto noted = db::noted_damage(path)) {
        if (had_file)
            replace(*noted);
        else
            db::clear_damage_note(path);
    }
    Pair pair;
    if (!replaced || *replaced) {
        // The one-time backup is of a file from an earlier run, never of the
        // one this start has just created.
        pair = open_pair(had_file && !replaced);
        if (pair.damage() && !replaced) {
            const std::string damage = *pair.damage();
            pair = Pair();  // closed before the file moves
            replace(damage);
            // Only one replacement per start: damage met on this second opening is not acted on
            // here.
            if (*replaced) pair = open_pair(false);
        }
    }

    if (pair.history.conn && pair.ssh.conn) {
        const auto report = report_damage_once(path);
        pair.history.conn->on_damage(report);
        pair.ssh.conn->on_damage(report);
        if (replaced)
            notices::add(moved_text(path, reason, **replaced) + started_text(path, **replaced));
        return {std::move(*pair.history.conn), std::move(*pair.ssh.conn)};
    }

    std::string error;
    // The error is chosen in this order: a failed move, then the history error. If history opened,
    // the SSH error is taken further down. When history was damaged, SSH was never opened and its
    // error reads "not opened".
    if (replaced && !*replaced)
        error = fmt::format("{}; it could not be moved aside: {}", reason, replaced->error());
    else if (!pair.history.conn)
        error = pair.history.conn.error();
    if (!error.empty())
        logging::error("ulvaro_lib", "failed to open history database", {{"error", error}});
    // A file of a newer build is left alone, as the opening rules say.
    if (!pair.ssh.conn && db::is_newer_version_error(pair.ssh.conn.error()))
        panic("SSH database unavailable");
    if (error.empty()) {
        error = pair.ssh.conn.error();
        logging::error("ulvaro_lib", "failed to open SSH database", {{"error", error}});
    }

    // A history connection that did open on the file is dropped here as well, so both stores live
    // in memory for the run.
    auto history = db::open_history_in_memory(history::kHistoryFallbackTable);
    if (!history) panic("history database unavailable");
    auto ssh = db::open_in_memory(ssh::kSshSchema);
    if (!ssh) panic("SSH database unavailable");
    if (replaced && *replaced)
        notices::add(moved_text(path, reason, **replaced) +
                     fmt::format("Ulvaro could not start a new database there ({}): {}", error,
                                 kSessionOnly));
    else
        notices::add(fmt::format("Ulvaro could not open its database in {} ({}): {}",
                                 path.parent_path().string(), error, kSessionOnly));
    return {std::move(*history), std::move(*ssh)};
}

}  // namespace ulvaro::app
