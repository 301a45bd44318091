/*
 * Tests the database-opening helpers against a temporary XDG_DATA_HOME: where the data folder
 * resolves, that each opening runs the script it is given and sets a busy timeout, which stored
 * user_version values may open, and the one-time data.db.v0.bak copy. DataHome points
 * XDG_DATA_HOME at a fresh TempDir before each test, so every path lands under home/Ulvaro and the
 * files each test sees start out absent. scalar reads one number back through a prepared
 * statement. The in-memory fallback is tested without the fixture, since it touches no folder.
 */
#include "db/open.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/data_dir.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ulvaro;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kScript =
    "CREATE TABLE IF NOT EXISTS t (x INTEGER); INSERT INTO t VALUES (1); PRAGMA user_version=1;";

// Prepares sql, steps once and returns column 0 of the first row; failures are reported with
// EXPECT rather than ASSERT, so the calling test goes on.
std::int64_t scalar(db::Connection& c, std::string_view sql) {
    auto st = c.prepare(sql);
    EXPECT_TRUE(st) << st.error();
    EXPECT_TRUE(*st->step());
    return st->column_int64(0);
}

class DataHome : public testing::Test {
protected:
    // Runs before each test, so the two openers and app_data_dir all resolve to home/Ulvaro; db()
    // names the file they share.
    void SetUp() override { setenv("XDG_DATA_HOME", home.path().c_str(), 1); }
    fs::path db() const { return home / "Ulvaro" / "data.db"; }
    TempDir home;
};

TEST_F(DataHome, DataDirIsComputedNotCreated) {
    EXPECT_EQ(app_data_dir(), home / "Ulvaro");
    // app_data_dir only computes the path: asking for it leaves the folder absent.
    EXPECT_FALSE(fs::exists(home / "Ulvaro"));
    const char* saved = getenv("HOME");
    const std::string old_home = saved ? saved : "";
    // A relative XDG_DATA_HOME is not used; the path falls back to HOME/.local/share/Ulvaro, and
    // HOME is put back afterwards, or removed if it was unset.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(app_data_dir(), home.path() / ".local" / "share" / "Ulvaro");
    if (saved)
        setenv("HOME", old_home.c_str(), 1);
    else
        unsetenv("HOME");
}

// Two openings of the same file, each running kScript, leave two rows in t. The first has no file
// to copy; by the end of the second, the v0 backup exists.
TEST_F(DataHome, OpeningRunsTheScriptOnEveryOpening) {
    {
        auto c = db::open_history_database(kScript);
        ASSERT_TRUE(c) << c.error();
        EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 1);
        // 5000 is the busy timeout in milliseconds that the opener sets; the script does not set
        // it.
        EXPECT_EQ(scalar(*c, "PRAGMA busy_timeout"), 5000);
    }
    auto ssh = db::open_ssh_database(kScript);
    ASSERT_TRUE(ssh) << ssh.error();
    EXPECT_EQ(scalar(*ssh, "SELECT count(*) FROM t"), 2);
    EXPECT_TRUE(fs::exists(home / "Ulvaro" / "data.db.v0.bak"));
}

// Versions at or below 1, negatives included, open; 2 and up are refused with the version in the
// message, e.g. 2 gives "database version 2 is newer than this app supports". The folder is
// rebuilt per case.
TEST_F(DataHome, VersionRule) {
    const std::pair<std::int64_t, bool> cases[] = {
        {-5, true}, {0, true}, {1, true}, {2, false}, {2147483647, false}};
    for (auto [version, opens] : cases) {
        fs::remove_all(home / "Ulvaro");
        fs::create_directories(home / "Ulvaro");
        {
            auto c = db::Connection::open(db().string(), db::open_flags());
            ASSERT_TRUE(c && c->exec("PRAGMA user_version=" + std::to_string(version)));
        }
        auto opened = db::open_ssh_database(kScript);
        EXPECT_EQ(bool(opened), opens) << version;
        if (!opens) {
            EXPECT_EQ(opened.error(), "database version " + std::to_string(version) +
                                          " is newer than this app supports");
        }
    }
}

TEST_F(DataHome, FailedScriptIsAnError) {
    auto c = db::open_history_database("CREATE TABLE broken (");
    ASSERT_FALSE(c);
    // The message is SQLite's own text for the unfinished CREATE statement.
    EXPECT_EQ(c.error(), "incomplete input");
}

// With home/Ulvaro absent, the ssh opening fails and does not create the folder.
TEST_F(DataHome, SshOpeningDoesNotCreateTheDataDirectory) {
    auto c = db::open_ssh_database(kScript);
    ASSERT_FALSE(c);
    EXPECT_FALSE(fs::exists(home / "Ulvaro"));
}

// With no database file, the backup reports success and writes nothing. With WAL on and automatic
// checkpoints off, both rows sit only in data.db-wal, so a copy holding 2 rows shows the backup
// includes what the log holds, not just the main file's bytes.
TEST_F(DataHome, BackupOnceHoldsWhatTheLogHolds) {
    const fs::path bak = home / "Ulvaro" / "data.db.v0.bak";
    EXPECT_TRUE(db::backup_database_once(db()));  // no file: nothing
    EXPECT_FALSE(fs::exists(bak));
    fs::create_directories(db().parent_path());
    // A writer that is still open: the rows sit in data.db-wal, not in data.db.
    auto writer = db::Connection::open(db().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(
        writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                     "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2);"));
    // Precondition: the log really holds the rows, or the count below would prove nothing.
    ASSERT_TRUE(fs::file_size(fs::path(db().string() + "-wal")) > 0);
    ASSERT_TRUE(db::backup_database_once(db()));
    // The copy is readable and writable by its owner alone, and no .tmp is left beside it.
    EXPECT_EQ(fs::status(bak).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(bak.string() + ".tmp"));
    {
        auto copy = db::Connection::open(bak.string(), SQLITE_OPEN_READONLY);
        ASSERT_TRUE(copy);
        EXPECT_EQ(scalar(*copy, "SELECT count(*) FROM t"), 2);
    }
    ASSERT_TRUE(writer->exec("INSERT INTO t VALUES (3)"));
    // The call succeeds but keeps the existing copy, so the third row never reaches it.
    EXPECT_TRUE(db::backup_database_once(db()));  // never refreshed
    auto copy = db::Connection::open(bak.string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(copy);
    EXPECT_EQ(scalar(*copy, "SELECT count(*) FROM t"), 2);
}

TEST_F(DataHome, FailedBackupLeavesNoPartialCopy) {
    write_file(db(), "data");
    // A folder at the temporary name makes the copy fail; no .bak may appear after that failure.
    fs::create_directories(home / "Ulvaro" / "data.db.v0.bak.tmp" / "x");  // blocks the copy
    auto s = db::backup_database_once(db());
    ASSERT_FALSE(s);
    EXPECT_FALSE(fs::exists(home / "Ulvaro" / "data.db.v0.bak"));
}

// Only the given script runs, so user_version stays 0 and history is empty; text that is not SQL
// makes the opening fail.
TEST(OpenInMemory, FallbackTableOnly) {
    auto c = db::open_history_in_memory("CREATE TABLE history (id INTEGER PRIMARY KEY)");
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 0);
    EXPECT_EQ(scalar(*c, "SELECT count(*) FROM history"), 0);
    EXPECT_FALSE(db::open_history_in_memory("not sql"));
}

}  // namespace
