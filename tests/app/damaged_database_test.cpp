// A data.db that cannot be used never stops the back end: a damaged file is
// moved aside and replaced by the one-time backup's copy or an empty file; a
// folder that takes no writes gives stores for this run only. Either way the
// user is told once, and no byte of the old files is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/open.hpp"
#include "db/sqlite.hpp"
#include "history/history.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "ssh/host_store.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ulvaro;
using test::HeadlessOptions;
using test::HeadlessShell;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

const HeadlessShell::Env kPlain = {{"NO_COLOR", "1"}, {"ULVARO_LOG", std::nullopt}};
// The wording that notices use when no copy is restored.
constexpr const char* kEmpty = "an empty history and no SSH hosts";
// SQLite's error text for a corrupt database, used both as the failure reason and as the content
// of the recovery marker.
constexpr const char* kMalformed = "database disk image is malformed";

// An ASSERT here ends only this helper; the failure is still recorded against the running test.
void exec(db::Connection& conn, const std::string& sql) {
    auto done = conn.exec(sql);
    ASSERT_TRUE(done) << done.error();
}

// A data.db as an earlier run leaves it: both schemas, `rows` history rows
// (the first one's command is `command`) and one SSH host.
void make_database(const fs::path& file, const std::string& command, const std::string& host,
                   int rows = 1) {
    // The same file is opened once per schema, so it ends up holding both the history and the
    // ssh_hosts tables.
    auto history = db::open_with_schema(file.string(), history::kHistorySchema);
    ASSERT_TRUE(history) << history.error();
    auto ssh = db::open_with_schema(file.string(), ssh::kSshSchema);
    ASSERT_TRUE(ssh) << ssh.error();
    // The text is spliced into the SQL, so callers must pass values without single quotes.
    exec(*history, "INSERT INTO history(command,cwd,shell,timestamp) VALUES ('" + command +
                       "','/','bash',1)");
    // Adds rows-1 rows, numbered 2 to rows, each with 80 random hex characters; 3000 gives 2999
    // extra rows, enough to spread history over many pages, while 1 gives none because the seed 2
    // fails i<=1.
    exec(*history,
         "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<" +
             std::to_string(rows) +
             ") INSERT INTO history(command,cwd,shell,timestamp) "
             "SELECT 'command ' || i || ' ' || hex(randomblob(40)),'/','bash',i FROM n WHERE i<=" +
             std::to_string(rows));
    exec(*ssh, "INSERT INTO ssh_hosts(name,host,port,user) VALUES ('" + host +
                   "','example.org',22,'me')");
}

// A table's root page overwritten: the file opens and the other tables
// read, but every query of that one fails.
void damage_root_page(const fs::path& file, const std::string& table) {
    std::int64_t root = 0, page_size = 0;
    {
        // Opened read-only inside a block so the connection is closed before the file's bytes are
        // rewritten.
        auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY);
        ASSERT_TRUE(conn) << conn.error();
        auto st = conn->prepare(
            "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema "
            "WHERE name=?1");
        ASSERT_TRUE(st && st->bind(1, table));
        ASSERT_TRUE(st->step().value_or(false));
        root = st->column_int64(0);
        page_size = st->column_int64(1);
    }
    std::string bytes = read_file(file);
    // Page 1 holds the file header and schema; requiring a later root page keeps the file openable
    // while the one table breaks.
    ASSERT_GT(root, 1);
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(root * page_size));
    // Pages are numbered from 1, so page root starts at (root-1)*page_size: root 3 with 4096-byte
    // pages fills bytes 8192 to 12287 with one repeated byte.
    bytes.replace(static_cast<std::size_t>((root - 1) * page_size),
                  static_cast<std::size_t>(page_size), static_cast<std::size_t>(page_size), '\xab');
    write_file(file, bytes);
}

std::string header_then_noise() {
    // A fixed seed, so every run writes the same noise.
    std::mt19937 gen(7);
    // The explicit length 16 keeps the trailing NUL of SQLite's 16-byte file header; the bytes
    // after it are noise.
    std::string bytes("SQLite format 3\0", 16);
    for (int i = 0; i < 8192; ++i) bytes += static_cast<char>(gen() & 0xff);
    return bytes;
}

// What each query finds in a database file, the app no longer running.
std::vector<std::string> column(const fs::path& file, const std::string& sql) {
    std::vector<std::string> out;
    auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY);
    EXPECT_TRUE(conn) << conn.error();
    // On failure the EXPECT records it and an empty list comes back, so the caller's comparison
    // fails as well.
    if (!conn) return out;
    auto st = conn->prepare(sql);
    EXPECT_TRUE(st) << st.error();
    if (!st) return out;
    while (st->step().value_or(false)) out.push_back(st->column_text(0));
    return out;
}

std::vector<std::string> notices(HeadlessShell& app) {
    // take_notices returns a JSON list of strings and empties it; the SetAsideNext branch relies
    // on a second take coming back empty.
    auto taken = app.call("take_notices");
    EXPECT_TRUE(taken) << taken.error();
    if (!taken) return {};
    auto value = json::parse(*taken);
    EXPECT_TRUE(value) << *taken;
    auto texts = json::to_string_list(*value);
    EXPECT_TRUE(texts) << *taken;
    return texts ? *texts : std::vector<std::string>{};
}

// The names "data.db.damaged-..." in the folder, SQLite's own siblings left out.
std::vector<fs::path> set_aside_files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code form yields no entries for a missing folder instead of throwing, so a folder
    // that was never created gives an empty list.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("data.db.damaged-") && !name.ends_with("-wal") &&
            !name.ends_with("-shm"))
            out.push_back(e.path());
    }
    return out;
}

// nullopt tells a missing file apart from an empty one, which the zero-length cases need.
std::optional<std::string> bytes_if_any(const fs::path& file) {
    if (!fs::exists(file)) return std::nullopt;
    return read_file(file);
}

enum class Backup { None, Readable, Unreadable };
enum class Limit { None, ReadOnlyFolder, FullDisk };
enum class Outcome {
    Kept,          // not damage: the file is used as it is
    SetAside,      // moved aside by this start
    SetAsideNext,  // opens; the first call that reads the damage tells, the next start moves it
    InMemory,      // nothing can be written: stores for this run only, the files untouched
};

struct Case {
    const char* name;
    void (*make)(const fs::path& dir);  // the data folder as it is found
    Backup backup;
    Limit limit;
    Outcome outcome;
    const char* reason;  // what the notice says of a file that is set aside
};

void noise(const fs::path& dir) {
    write_file(dir / "data.db", header_then_noise());
}
void text(const fs::path& dir) {
    write_file(dir / "data.db", "my shopping list\nmilk\n");
}
void zero_length(const fs::path& dir) {
    // SQLite treats a zero-length file as an empty database, so this case expects the file kept,
    // not moved aside.
    write_file(dir / "data.db", "");
}
void damaged_page(const fs::path& dir) {
    make_database(dir / "data.db", "in the damaged file", "damaged-host", 3000);
    damage_root_page(dir / "data.db", "history");
}
void damaged_ssh_page(const fs::path& dir) {
    make_database(dir / "data.db", "in the damaged file", "damaged-host", 3000);
    damage_root_page(dir / "data.db", "ssh_hosts");
}
void sound(const fs::path& dir) {
    make_database(dir / "data.db", "in the old file", "old-host");
}
void folder_is_a_file(const fs::path& dir) {
    // A file stands where the data folder belongs, so the folder can never be created.
    fs::remove_all(dir);
    write_file(dir, "a file where the folder should be");
}

HeadlessOptions limited(Limit limit) {
    HeadlessOptions options;
    if (limit == Limit::FullDisk)
        // Files cannot grow past 512 bytes: every write of the app fails
        // as on a full disk (EFBIG where that gives ENOSPC).
        options.launcher = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1 && exec \"$@\"", "sh"};
    else if (limit == Limit::ReadOnlyFolder && geteuid() == 0)
        // Without these, root writes through any mode bits.
        options.launcher = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search",
                            "--inh-caps=-dac_override,-dac_read_search", "--"};
    return options;
}

void expect_set_aside(const fs::path& dir, const Case& c, const std::vector<std::string>& told,
                      const std::string& old_bytes) {
    const fs::path db = dir / "data.db", bak = dir / "data.db.v0.bak";
    const auto aside = set_aside_files(dir);
    // Exactly one file is set aside, and it holds the old bytes unchanged.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(aside[0]), old_bytes);
    // The recovery marker is gone once the file has been moved.
    EXPECT_FALSE(fs::exists(dir / "data.db.needs-recovery"));
    std::string started = std::string("Ulvaro started with ") + kEmpty + ".";
    if (c.backup == Backup::Readable)
        started = "Ulvaro started with the copy saved in " + bak.string() + ".";
    if (c.backup == Backup::Unreadable)
        started = "the copy saved in " + bak.string() +
                  " could not be read either (file is not a database), so Ulvaro started with " +
                  kEmpty + ".";
    // The one notice is built from the case's reason and, depending on the backup, names the
    // restored copy, the unreadable copy or the empty start.
    EXPECT_EQ(told,
              std::vector<std::string>{db.string() + " could not be read (" + c.reason +
                                       "). It was moved to " + aside[0].string() + "; " + started});
}

TEST(DamagedDatabase, TheAppComesUpTellsOnceAndKeepsTheOldBytes) {
    const Case cases[] = {
        {"noise_after_the_header", noise, Backup::None, Limit::None, Outcome::SetAside,
         "file is not a database"},
        {"noise_after_the_header_with_backup", noise, Backup::Readable, Limit::None,
         Outcome::SetAside, "file is not a database"},
        {"text", text, Backup::None, Limit::None, Outcome::SetAside, "file is not a database"},
        {"text_with_backup", text, Backup::Readable, Limit::None, Outcome::SetAside,
         "file is not a database"},
        {"text_with_an_unreadable_backup", text, Backup::Unreadable, Limit::None, Outcome::SetAside,
         "file is not a database"},
        {"zero_length", zero_length, Backup::None, Limit::None, Outcome::Kept, ""},
        {"zero_length_with_backup", zero_length, Backup::Readable, Limit::None, Outcome::Kept, ""},
        // Checked whole before it would become the one backup.
        {"damaged_page", damaged_page, Backup::None, Limit::None, Outcome::SetAside, kMalformed},
        {"damaged_page_with_backup", damaged_page, Backup::Readable, Limit::None,
         Outcome::SetAsideNext, kMalformed},
        {"damaged_page_with_an_unreadable_backup", damaged_page, Backup::Unreadable, Limit::None,
         Outcome::SetAsideNext, kMalformed},
        {"damaged_ssh_page_with_backup", damaged_ssh_page, Backup::Readable, Limit::None,
         Outcome::SetAsideNext, kMalformed},
        {"read_only_folder", sound, Backup::None, Limit::ReadOnlyFolder, Outcome::InMemory, ""},
        {"read_only_folder_with_backup", sound, Backup::Readable, Limit::ReadOnlyFolder,
         Outcome::InMemory, ""},
        {"full_disk", sound, Backup::None, Limit::FullDisk, Outcome::InMemory, ""},
        {"full_disk_with_backup", sound, Backup::Readable, Limit::FullDisk, Outcome::InMemory, ""},
        {"folder_cannot_be_created", folder_is_a_file, Backup::None, Limit::None, Outcome::InMemory,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home folder, so no file carries over between cases.
        TempDir home;
        const fs::path dir = home / "Ulvaro", db = dir / "data.db", bak = dir / "data.db.v0.bak";
        fs::create_directories(dir);
        c.make(dir);
        // A sound backup with one history row and one host, so a restore can be recognized below.
        if (c.backup == Backup::Readable) make_database(bak, "from the backup", "backup-host");
        if (c.backup == Backup::Unreadable) write_file(bak, "not a database either");
        if (c.limit == Limit::ReadOnlyFolder) {
            fs::permissions(db, fs::perms::owner_read);
            // Owner read and exec without write, so nothing in the folder can be created, renamed
            // or written.
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        }
        // Taken before the app starts, for the checks that the app changed neither file.
        const auto db_before = bytes_if_any(db), bak_before = bytes_if_any(bak);

        {
            HeadlessShell app(home.path(), kPlain, limited(c.limit));
            // One call for each store, so damage to either table shows up.
            auto hosts = app.call("ssh_hosts_list");
            auto found = app.call("history_search", R"({"query":"","limit":5})");
            const auto told = notices(app);
            // In SetAsideNext one of these calls fails by design; that branch checks which one.
            if (c.outcome != Outcome::SetAsideNext) {
                ASSERT_TRUE(hosts) << hosts.error() << app.stderr_text();
                ASSERT_TRUE(found) << found.error() << app.stderr_text();
            }
            switch (c.outcome) {
                case Outcome::Kept: EXPECT_EQ(told, std::vector<std::string>{}); break;
                case Outcome::SetAside: expect_set_aside(dir, c, told, *db_before); break;
                case Outcome::SetAsideNext: {
                    // One of the two tables is damaged; the call on it fails with SQLite's text.
                    ASSERT_NE(bool(hosts), bool(found));
                    const char* failing = hosts ? "history_search" : "ssh_hosts_list";
                    EXPECT_EQ((hosts ? found : hosts).error(), kMalformed);
                    EXPECT_EQ(told,
                              std::vector<std::string>{
                                  db.string() + " is damaged (" + kMalformed +
                                  "): some of its history or SSH hosts cannot be read. Restart "
                                  "Ulvaro: it will move the file aside and go on from the copy "
                                  "saved in " +
                                  bak.string() + ", or with " + kEmpty +
                                  " if that copy cannot be read."});
                    auto again = app.call(failing, R"({"query":"","limit":5})");
                    ASSERT_FALSE(again);
                    EXPECT_EQ(again.error(), kMalformed);
                    // A second failing call reports the same error but adds no notice.
                    EXPECT_EQ(notices(app), std::vector<std::string>{});  // told once
                    // Nothing is moved while the app that found the damage keeps running.
                    EXPECT_TRUE(set_aside_files(dir).empty());
                    break;
                }
                case Outcome::InMemory: {
                    ASSERT_EQ(told.size(), 1u);
                    const std::string start =
                        "Ulvaro could not open its database in " + dir.string() + " (";
                    const std::string end =
                        "): history and SSH hosts are kept for this session only.";
                    // The size check demands a non-empty reason between the fixed start and end
                    // texts.
                    EXPECT_TRUE(told[0].starts_with(start) && told[0].ends_with(end) &&
                                told[0].size() > start.size() + end.size())
                        << told[0];
                    // The stores work for this run.
                    auto added = app.call(
                        "history_add",
                        R"({"entry":{"command":"kept in memory","cwd":"/","shell":"bash"}})");
                    ASSERT_TRUE(added) << added.error();
                    EXPECT_EQ(*added, "true");
                    found = app.call("history_search", R"({"query":"kept","limit":5})");
                    ASSERT_TRUE(found) << found.error();
                    EXPECT_NE(found->find("kept in memory"), std::string::npos) << *found;
                    break;
                }
            }
            app.close_stdin();
            // The app must exit cleanly on closed input in every case.
            EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
        }
        // Gives the folder its owner rights back once the app has exited, so the checks below can
        // read it.
        if (c.limit == Limit::ReadOnlyFolder) fs::permissions(dir, fs::perms::owner_all);

        if (c.outcome == Outcome::SetAsideNext) {
            // Read just before the second start, since the first run may have written to the file
            // after db_before was taken.
            const std::string left = read_file(db);
            // The first run leaves SQLite's error text in the marker, and the next start acts on
            // it.
            EXPECT_EQ(read_file(dir / "data.db.needs-recovery"), kMalformed);
            HeadlessShell app(home.path(), kPlain);
            auto found = app.call("history_search", R"({"query":"","limit":5})");
            EXPECT_TRUE(found) << found.error();
            expect_set_aside(dir, c, notices(app), left);
            app.close_stdin();
            EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
        }

        // The backup is never written over, and never made from a damaged
        // file or the file that replaced it.
        if (bak_before) {
            EXPECT_EQ(bytes_if_any(bak), bak_before);
        } else if (c.outcome != Outcome::Kept) {
            // When no backup existed, none may appear, except in Kept cases, which are not checked
            // for one.
            EXPECT_FALSE(fs::exists(bak));
        }
        if (c.outcome == Outcome::InMemory) {
            EXPECT_EQ(bytes_if_any(db), db_before);
            EXPECT_TRUE(set_aside_files(dir).empty());
            // No content checks here: folder_is_a_file leaves no data.db at all.
            continue;
        }
        if (c.outcome == Outcome::Kept) {
            EXPECT_TRUE(set_aside_files(dir).empty());
        }
        // A restore happens only when the file was moved aside and the backup could be read; a
        // kept file, even an empty one, does not bring the backup in.
        const bool restored = c.outcome != Outcome::Kept && c.backup == Backup::Readable;
        EXPECT_EQ(
            column(db, "SELECT command FROM history"),
            restored ? std::vector<std::string>{"from the backup"} : std::vector<std::string>{});
        EXPECT_EQ(column(db, "SELECT name FROM ssh_hosts"),
                  restored ? std::vector<std::string>{"backup-host"} : std::vector<std::string>{});
        // Every file left in place or put there carries schema version 1, the kept zero-length
        // file included.
        EXPECT_EQ(column(db, "PRAGMA user_version"), std::vector<std::string>{"1"});
    }
}

}  // namespace
