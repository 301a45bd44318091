/*
 * Runs the headless shell as a child process on a temporary home and checks what a start leaves on
 * disk and on standard error: the data folder and its modes, the log, the database version and its
 * backup, the shell-integration scripts, and the exact lines logged on fatal and non-fatal
 * failures. start_and_stop is the shared round trip: a call to an unknown command proves the back
 * end answers, and closing standard input ends the app with status 0. user_version and
 * set_user_version read and plant the database's version directly through SQLite, before or after
 * a start.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "db/sqlite.hpp"
#include "shell_integration/shell_integration.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ulvaro;
using test::HeadlessShell;
using test::read_file;
using test::TempDir;
namespace fs = std::filesystem;

// NO_COLOR keeps ANSI codes out of the captured stderr, so log lines compare as plain text.
const HeadlessShell::Env kPlain = {{"NO_COLOR", "1"}, {"ULVARO_LOG", std::nullopt}};

std::int64_t user_version(const fs::path& db) {
    // Opened read-only, so reading the version never creates or changes the database.
    auto conn = db::Connection::open(db.string(), SQLITE_OPEN_READONLY);
    EXPECT_TRUE(conn) << conn.error();
    auto st = conn->prepare("PRAGMA user_version");
    EXPECT_TRUE(st && *st->step());
    return st->column_int64(0);
}

void set_user_version(const fs::path& db, std::int64_t v) {
    // CREATE lets a test plant a version in a database before the app has made one.
    auto conn = db::Connection::open(db.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec("PRAGMA user_version=" + std::to_string(v)));
}

// Starts the shell, makes one round trip and ends it; returns its stderr.
std::string start_and_stop(const fs::path& home, const HeadlessShell::Env& env = kPlain) {
    HeadlessShell app(home, env);
    // The unknown command must come back as an error with this exact text, which shows the back
    // end is up and answering.
    auto r = app.call("no_such_command");
    EXPECT_FALSE(r);
    if (!r) {
        EXPECT_EQ(r.error(), "Command no_such_command not found");
    }
    // Closing standard input is the normal way to end; anything but status 0 fails the test and
    // prints the stderr.
    app.close_stdin();
    EXPECT_EQ(app.wait_exit(), 0) << app.stderr_text();
    return app.stderr_text();
}

// A first start makes the logs folder, a 0700 data folder and a version-1 database, but no backup,
// since no database existed to copy. Every line that goes to stderr also goes to the log file, so
// the two are equal byte for byte.
TEST(Startup, FirstStartCreatesDataDirectoryLogsAndDatabase) {
    TempDir home;
    const fs::path dir = home / "Ulvaro";
    const std::string err = start_and_stop(home.path());
    EXPECT_TRUE(fs::is_directory(dir / "logs"));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(user_version(dir / "data.db"), 1);
    EXPECT_FALSE(fs::exists(dir / "data.db.v0.bak"));
    EXPECT_NE(err.find(" INFO ulvaro_lib::logging: Ulvaro logging initialised\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir / "logs" / "ulvo.log"), err);
}

// The scripts are there for a shell profile to load from the first start on,
// and a start restores an edited one, as the install command does.
TEST(Startup, StartWritesTheShellIntegrationScripts) {
    TempDir home;
    const fs::path dir = home / "Ulvaro" / "shell-integration";
    start_and_stop(home.path());
    EXPECT_EQ(read_file(dir / "ulvo.zsh"), shell_integration::kZshScript);
    EXPECT_EQ(read_file(dir / "ulvo.bash"), shell_integration::kBashScript);
    EXPECT_EQ(read_file(dir / "ulvo.ps1"), shell_integration::kPowerShellScript);
    // An edited script is rewritten with the built-in text at the next start.
    test::write_file(dir / "ulvo.bash", "edited");
    start_and_stop(home.path());
    EXPECT_EQ(read_file(dir / "ulvo.bash"), shell_integration::kBashScript);
}

// The second start backs up the version-1 database left by the first. Once a backup exists it is
// kept: overwritten with "older", it survives a third start, and no .tmp is left.
TEST(Startup, SecondStartBacksUpOnceAndNeverRefreshes) {
    TempDir home;
    const fs::path db = home / "Ulvaro" / "data.db";
    start_and_stop(home.path());
    start_and_stop(home.path());
    EXPECT_EQ(user_version(home / "Ulvaro" / "data.db.v0.bak"), 1);

    test::write_file(home / "Ulvaro" / "data.db.v0.bak", "older");
    start_and_stop(home.path());
    EXPECT_EQ(read_file(home / "Ulvaro" / "data.db.v0.bak"), "older");
    EXPECT_FALSE(fs::exists(home / "Ulvaro" / "data.db.v0.bak.tmp"));
}

// A normal exit checkpoints: data.db alone holds what was written, and the
// data folder is private however it was left before.
TEST(Startup, NormalExitLeavesAWholePrivateDatabase) {
    TempDir home;
    const fs::path dir = home / "Ulvaro";
    fs::create_directories(dir);
    // The folder is planted at 0755, so the later 0700 check shows the app narrows it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    {
        HeadlessShell app(home.path(), kPlain);
        auto added = app.call("history_add",
                              R"({"entry":{"command":"make test","cwd":"/","shell":"bash"}})");
        ASSERT_TRUE(added) << added.error();
        EXPECT_EQ(*added, "true");
        ASSERT_TRUE(
            app.call("session_save", R"({"snapshot":{"version":1,"tabs":[],"activeTabId":null}})"));
        app.close_stdin();
        ASSERT_EQ(app.wait_exit(), 0) << app.stderr_text();
    }
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* file : {"data.db", "session.json", "config.json", "logs/ulvo.log"})
        EXPECT_EQ(fs::status(dir / file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << file;
    // After a normal exit the log is absent or empty, so every write has reached data.db.
    EXPECT_FALSE(fs::exists(dir / "data.db-wal") && fs::file_size(dir / "data.db-wal") > 0);
    // Read from a copy of the main file alone.
    fs::copy_file(dir / "data.db", home / "alone.db");
    auto conn = db::Connection::open((home / "alone.db").string(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(conn);
    auto st = conn->prepare("SELECT command FROM history");
    ASSERT_TRUE(st) << st.error();
    ASSERT_TRUE(st->step().value_or(false));
    EXPECT_EQ(st->column_text(0), "make test");
}

// A version of -3 is accepted: the start runs its script, leaves version 1 and logs no ERROR.
TEST(Startup, NegativeVersionIsAccepted) {
    TempDir home;
    fs::create_directories(home / "Ulvaro");
    set_user_version(home / "Ulvaro" / "data.db", -3);
    const std::string err = start_and_stop(home.path());
    EXPECT_EQ(user_version(home / "Ulvaro" / "data.db"), 1);
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
}

// Only the history error and the bare panic line; the panic's own text never shows.
void expect_fatal_end(HeadlessShell& app, const std::string& history_error) {
    // Status 101 marks the fatal end; the panic line must be the last line of stderr.
    EXPECT_EQ(app.wait_exit(), 101);
    const std::string err = app.stderr_text();
    EXPECT_NE(err.find(" ERROR ulvaro_lib: failed to open history database error=" + history_error +
                       "\n"),
              std::string::npos)
        << err;
    const std::string panic_line =
        " ERROR ulvaro_lib: unexpected application panic (details withheld)\n";
    // Guards the substr below against a stderr shorter than the panic line.
    ASSERT_GE(err.size(), panic_line.size());
    EXPECT_EQ(err.substr(err.size() - panic_line.size()), panic_line) << err;
    // Nothing else: no panic text, no other event.
    std::size_t start = 0;
    // Walks each newline-terminated line and accepts only the four known kinds; ending with start
    // equal to the size shows there is no unterminated text after the last newline.
    for (std::size_t nl; (nl = err.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = err.substr(start, nl - start + 1);
        const bool known =
            line.ends_with(" INFO ulvaro_lib::logging: Ulvaro logging initialised\n") ||
            line.starts_with("Ulvaro could not open its log file: ") ||
            line.find("failed to open history database") != std::string::npos ||
            line.ends_with(panic_line);
        EXPECT_TRUE(known) << line;
    }
    EXPECT_EQ(start, err.size()) << err;
}

// With version 2 stored, startup ends fatally, and the database is left at version 2, not
// rewritten.
TEST(Startup, NewerDatabaseEndsStartupWithStatus101) {
    TempDir home;
    fs::create_directories(home / "Ulvaro");
    set_user_version(home / "Ulvaro" / "data.db", 2);
    HeadlessShell app(home.path(), kPlain);
    expect_fatal_end(app, "database version 2 is newer than this app supports");
    EXPECT_EQ(user_version(home / "Ulvaro" / "data.db"), 2);
}

// The error is logged as the opening's is, to standard error alone; the app
// goes on with stores for this run only.
TEST(Startup, UncreatableDataDirectoryIsLogged) {
    TempDir home;
    // A regular file where the data folder should be makes both the log and the database fail with
    // ENOTDIR.
    test::write_file(home / "Ulvaro", "a file where the folder should be");
    const std::string err = start_and_stop(home.path());
    // rfind with position 0 checks that stderr begins with this line: the log failure is reported
    // before any logged event.
    EXPECT_EQ(err.rfind("Ulvaro could not open its log file: Not a directory (os error 20)\n", 0),
              0u)
        << err;
    EXPECT_NE(err.find(" ERROR ulvaro_lib: failed to open history database error=Not a "
                       "directory (os error 20)\n"),
              std::string::npos)
        << err;
}

TEST(Startup, ColourFollowsNoColor) {
    TempDir home;
    // An empty NO_COLOR leaves colour on, with a green INFO level; any other value removes every
    // escape byte.
    EXPECT_NE(start_and_stop(home.path(), {{"NO_COLOR", ""}}).find("\x1b[32m INFO\x1b[0m"),
              std::string::npos);
    EXPECT_EQ(start_and_stop(home.path(), {{"NO_COLOR", "yes"}}).find('\x1b'), std::string::npos);
}

TEST(Startup, FilterFromEnvironment) {
    TempDir home;
    // The warn filter hides the INFO line, so stderr is empty; with a malformed directive added,
    // the initialisation line still appears.
    EXPECT_EQ(start_and_stop(home.path(), {{"NO_COLOR", "1"}, {"ULVARO_LOG", "warn"}}), "");
    EXPECT_NE(start_and_stop(home.path(), {{"NO_COLOR", "1"}, {"ULVARO_LOG", "warn,bad=level=x"}})
                  .find("Ulvaro logging initialised"),
              std::string::npos);
}

}  // namespace
