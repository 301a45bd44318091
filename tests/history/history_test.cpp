#include "history/history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "config/model.hpp"
#include "core/panic.hpp"
#include "db/sqlite.hpp"
#include "json/parse.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro {
namespace {

using history::HistoryDb;
using history::kHistoryFallbackTable;
using history::kHistorySchema;

db::Connection open_file(const std::string& path) {
    auto c = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!c) throw std::runtime_error(c.error());
    if (auto s = c->busy_timeout(5000); !s) throw std::runtime_error(s.error());
    if (auto s = c->exec(kHistorySchema); !s) throw std::runtime_error(s.error());
    return std::move(*c);
}

class History : public ::testing::Test {
protected:
    History() {
        app_.states.manage(std::make_shared<HistoryDb>(open_file((dir_ / "data.db").string())));
    }
    HistoryDb& db() { return *app_.states.get<HistoryDb>(); }

    cmd::Reply call(const std::string& name, const std::string& args_json) {
        auto body = json::parse(args_json);
        if (!body) throw std::runtime_error(body.error());
        cmd::Call c{name, *body, &app_, {}};
        auto r = cmd::dispatch_command(c);
        if (!r) throw std::runtime_error("unknown command " + name);
        return *r;
    }
    cmd::Reply add(const std::string& entry_json) {
        return call("history_add", R"({"entry":)" + entry_json + "}");
    }
    std::string add_ok(const std::string& command, const std::string& cwd = "/w") {
        auto r = add(R"({"command":)" + json::quote(command) + R"(,"cwd":)" + json::quote(cwd) +
                     R"(,"shell":"bash"})");
        return r ? *r : "error: " + r.error();
    }
    // A row with a chosen timestamp, for ordering cases.
    void insert(const std::string& command, const std::string& cwd, std::int64_t ts) {
        auto g = db().connection().lock();
        auto st = (*g)->prepare(
            "INSERT INTO history(command,cwd,shell,timestamp) VALUES (?1,?2,'bash',?3)");
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->bind(1, command));
        ASSERT_TRUE(st->bind(2, cwd));
        ASSERT_TRUE(st->bind(3, ts));
        ASSERT_TRUE(st->run());
    }
    std::vector<std::string> commands(std::string_view query, std::optional<std::string> cwd,
                                      std::uint32_t limit = 200) {
        auto rows = history::search_history(db(), query, cwd, limit);
        EXPECT_TRUE(rows) << rows.error();
        std::vector<std::string> out;
        if (rows)
            for (const auto& e : *rows)
                out.push_back(e.command + "@" + std::to_string(e.timestamp));
        return out;
    }
    std::int64_t count_rows() {
        auto g = db().connection().lock();
        auto st = (*g)->prepare("SELECT COUNT(*) FROM history");
        EXPECT_TRUE(st && *st->step());
        return st->column_int64(0);
    }

    test::TempDir dir_;
    cmd::AppHandle app_;
};

TEST(HistorySchema, ScriptsHaveTheirFixedShape) {
    EXPECT_EQ(kHistorySchema.size(), 692u);
    EXPECT_EQ(std::count(kHistorySchema.begin(), kHistorySchema.end(), '\n'), 14);
    EXPECT_NE(kHistorySchema.back(), '\n');
    EXPECT_EQ(kHistoryFallbackTable.size(), 278u);
    EXPECT_EQ(std::count(kHistoryFallbackTable.begin(), kHistoryFallbackTable.end(), '\n'), 4);
}

TEST_F(History, SchemaSetsWalVersionAndBothIndexes) {
    auto g = db().connection().lock();
    auto q = [&](const char* sql) {
        auto st = (*g)->prepare(sql);
        EXPECT_TRUE(st && *st->step()) << sql;
        return st->column_text(0);
    };
    EXPECT_EQ(q("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(q("PRAGMA user_version"), "1");
    EXPECT_EQ(q("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                "type='index' AND tbl_name='history' AND sql IS NOT NULL ORDER BY name)"),
              "idx_history_command,idx_history_timestamp");
}

TEST(HistoryFallback, InMemoryTableStoresAndSearches) {
    auto c = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec(kHistoryFallbackTable));
    HistoryDb db(std::move(*c));
    ASSERT_EQ(history::history_add(db, {"ls", "/", std::nullopt, "bash", 0, 5}), true);
    auto rows = history::search_history(db, "l", std::nullopt, 5);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].command, "ls");
}

TEST_F(History, AddTrimsUnicodeWhiteSpaceAndAnswersTrue) {
    EXPECT_EQ(add_ok("\t \u00a0\u3000git status\u2028\r\n "), "true");
    auto rows = history::search_history(db(), "", std::nullopt, 10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].command, "git status");
}

TEST_F(History, BlankAndSecretCommandsAreSkipped) {
    struct Case {
        const char* command;
        bool stored;
    };
    const Case cases[] = {
        {"", false},
        {"   ", false},
        {"\t\n\r\u00a0\u2003", false},
        {"export API_KEY=sk-123", false},
        {"mysql --password=hunter2 db", false},
        {"curl -H 'token: abc' x", false},
        {"PASSPHRASE=x ssh-add", false},
        {"echo secret=42", false},
        {"xpassword=hunter2SECRET ./run", false},
        {"export MYSQL_PWD=hunter2", false},
        {"mysql --passwd hunter2 db", false},
        {"backup --db-password hunter2", false},
        {"docker login -u me -p hunter2", false},
        {"curl -u admin:hunter2 https://x", false},
        {"redis-cli -a hunter2", false},
        {"htpasswd -b file user hunter2", false},
        {"aws configure set aws_secret_access_key wJalrXUtnFEMI", false},
        {"npm config set //host/:_authToken npm_abc", false},
        {"export STRIPE_KEY=sk_live_51Habcdefghij", false},
        {"git push https://x:ghp_0123456789abcdefghijABCDEFGHIJ012345@github.com/a", false},
        {"echo ghp_0123456789abcdefghijABCDEFGHIJ012345", false},
        {"openssl enc -aes-256-cbc -k hunter2 -in a -out b", false},
        {"echo hunter2 | sudo -S apt-get update", false},
        {"echo hunter2 | passwd --stdin alice", false},
        {"az login -u me@example.com -p hunter2", false},
        {"ssh-keygen -t ed25519 -N hunter2 -f key", false},
        {"zip -P hunter2 -r a.zip dir", false},
        {"7z a -phunter2 a.7z dir", false},
        {"smbclient //srv/share -U alice%hunter2", false},
        {"ldapsearch -x -D cn=admin,dc=x -w hunter2 -b dc=x", false},
        {"vault login s.abcdefghijklmnopqrstuvwx", false},
        {"vault login s.abc123", false},
        {"vault login hvs.CAESIabcdefghij0123456789", false},
        {"echo glpat-abcdefghij0123456789", false},
        {"curl 'https://x/?key=AIzaSyA-abcdefghijklmnopqrstuvwxyz0123'", false},
        {"echo npm_abcdefghijklmnopqrstuvwxyz0123456789", false},
        {"curl -H 'X: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln' x", false},
        {"echo SG.abcdefghijklmnop_qrstu.abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG", false},
        {"echo '-----BEGIN EC PRIVATE KEY-----MHc'", false},
        // A word alone is no secret; a value is.
        {"git commit -m 'fix password reset'", true},
        {"kubectl describe secret x", true},
        {"kubectl get secret x -o yaml", true},
        {"echo the token is here", true},
        {"gh auth login --with-token < token.txt", true},
        {"echo tokens", true},
        {"docker ps", true},
        {"curl -u alice https://x", true},
        {"htpasswd -c file user", true},
        {"aws configure set region eu-west-1", true},
        {"ssh-keygen -q -t ed25519 -N '' -f key", true},
        {"echo hi | sudo tee /etc/x", true},
        {"7z x -p a.7z", true},
        {"vault login -method=userpass username=me", true},
        {"cd $OLDPWD && echo $PWD", true},
        {"python train.py --max-tokens 512 --tokenizer bpe", true},
    };
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        EXPECT_EQ(add_ok(c.command), c.stored ? "true" : "false") << c.command;
        if (c.stored) kept.push_back(c.command);
    }
    // Only the stored commands reach the table, neither whole nor redacted.
    auto rows = history::search_history(db(), "", std::nullopt, 200);
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> found;
    for (const auto& e : *rows) found.push_back(e.command);
    std::sort(found.begin(), found.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(found, kept);
}

TEST_F(History, EntryWithoutOptionalsStoresNullsAndWritesThem) {
    ASSERT_EQ(add_ok("make", "/src"), "true");
    auto r = call("history_search", R"({"query":"ma","limit":5})");
    ASSERT_TRUE(r) << r.error();
    auto v = json::parse(*r);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->items.size(), 1u);
    const auto& e = v->items[0];
    std::vector<std::string> keys;
    for (const auto& m : e.members) keys.push_back(m.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "command", "cwd", "repo", "shell", "exitCode",
                                              "durationMs", "timestamp"}));
    EXPECT_TRUE(e.find("repo")->is_null());
    EXPECT_TRUE(e.find("exitCode")->is_null());
    EXPECT_TRUE(e.find("durationMs")->is_null());
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    EXPECT_LE(std::llabs(static_cast<long long>(e.find("timestamp")->uint_value) - now), 60000);
    EXPECT_EQ(r->find(' '), std::string::npos);
}

TEST_F(History, EntryReadingRules) {
    struct Case {
        const char* entry;
        bool stored;
    };
    const Case cases[] = {
        {R"({"shell":"zsh","cwd":"/","command":"a","exitCode":-2147483648,"durationMs":-5})", true},
        {R"({"command":"a","cwd":"/","shell":"zsh","exitCode":2147483647,"extra":[1]})", true},
        {R"(["a","/",null,"zsh",3,9223372036854775807])", true},
        {R"({"command":"a","cwd":"/","shell":"zsh","exitCode":2147483648})", false},
        {R"({"command":"a","cwd":"/","shell":"zsh","exitCode":-2147483649})", false},
        {R"({"command":"a","cwd":"/","shell":"zsh","exitCode":5.0})", false},
        {R"({"command":"a","cwd":"/","shell":"zsh","durationMs":1.5})", false},
        {R"({"command":"a","cwd":"/","shell":"zsh","durationMs":1e3})", false},
        {R"({"command":"a","cwd":"/","shell":"zsh","durationMs":9223372036854775808})", false},
        {R"({"command":"a","cwd":"/","shell":"zsh","command":"b"})", false},
        {R"({"command":"a","shell":"zsh"})", false},
        {R"({"command":1,"cwd":"/","shell":"zsh"})", false},
        {R"({"command":"a","cwd":"/","shell":"zsh","repo":5})", false},
        {R"(["a","/",null,"zsh",3])", false},
        {R"(["a","/",null,"zsh",3,4,5])", false},
        {R"("a")", false},
    };
    std::int64_t expected_rows = 0;
    for (const auto& c : cases) {
        auto r = add(c.entry);
        if (c.stored) {
            ++expected_rows;
            EXPECT_EQ(r.value_or(r.error()), "true") << c.entry;
        } else {
            ASSERT_FALSE(r) << c.entry;
            EXPECT_EQ(r.error().rfind("invalid args `entry` for command `history_add`: ", 0), 0u)
                << r.error();
        }
    }
    EXPECT_EQ(count_rows(), expected_rows);
    auto missing = add(R"({"cwd":"/","shell":"zsh"})");
    EXPECT_EQ(missing.error(),
              "invalid args `entry` for command `history_add`: missing field `command`");
    auto missing_key = call("history_add", "{}");
    EXPECT_EQ(missing_key.error(),
              "invalid args `entry` for command `history_add`: command "
              "history_add missing required key entry");
}

TEST_F(History, OrderIsSameCwdThenFrequencyThenRecency) {
    insert("git status", "/other", 1);
    insert("git status", "/other", 2);
    insert("git status", "/other", 3);
    insert("git stash", "/here", 0);
    insert("git pull", "/third", 10);
    insert("git log", "/third", 7);
    insert("git log", "/other", 8);
    EXPECT_EQ(commands("git", "/here"),
              (std::vector<std::string>{"git stash@0", "git status@3", "git status@2",
                                        "git status@1", "git log@8", "git log@7", "git pull@10"}));
    // Without a cwd only rows with an empty cwd would come first; there are none.
    EXPECT_EQ(
        commands("git s", std::nullopt),
        (std::vector<std::string>{"git status@3", "git status@2", "git status@1", "git stash@0"}));
}

TEST_F(History, QueryMatchesPrefixCaseInsensitivelyWithWildcardsRemoved) {
    insert("git status", "/", 1);
    insert("sudo git pull", "/", 2);
    insert("50off sale", "/", 3);
    insert("50%_off", "/", 4);
    insert("abc", "/", 5);
    insert("axbc", "/", 6);
    insert("\u00c9t\u00e9", "/", 7);
    EXPECT_EQ(commands("GIT", std::nullopt), (std::vector<std::string>{"git status@1"}));
    EXPECT_EQ(commands("50%_off", std::nullopt), (std::vector<std::string>{"50off sale@3"}));
    EXPECT_EQ(commands("a_bc", std::nullopt), (std::vector<std::string>{"abc@5"}));
    EXPECT_EQ(commands("\u00e9t", std::nullopt), (std::vector<std::string>{}));
    EXPECT_EQ(commands("", std::nullopt).size(), 7u);
}

TEST_F(History, LimitIsClampedToOneAndTwoHundred) {
    {
        auto g = db().connection().lock();
        ASSERT_TRUE(
            (*g)->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<250) "
                       "INSERT INTO history(command,cwd,shell,timestamp) SELECT 'cmd "
                       "'||i,'','bash',i FROM n"));
    }
    auto count = [&](const std::string& args) {
        auto r = call("history_search", args);
        EXPECT_TRUE(r) << r.error();
        return r ? json::parse(*r)->items.size() : 0;
    };
    EXPECT_EQ(count(R"({"query":"cmd","cwd":null,"limit":0})"), 1u);
    EXPECT_EQ(count(R"({"query":"cmd","limit":7})"), 7u);
    EXPECT_EQ(count(R"({"query":"cmd","limit":1000})"), 200u);
    EXPECT_EQ(count(R"({"query":"cmd","limit":4294967295})"), 200u);
    auto exported = call("history_export", "{}");
    ASSERT_TRUE(exported);
    EXPECT_EQ(json::parse(*exported)->items.size(), 200u);
    auto bad = call("history_search", R"({"query":"cmd","limit":-1})");
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error().rfind("invalid args `limit` for command `history_search`: ", 0), 0u);
}

TEST_F(History, ExportPutsEmptyCwdFirst) {
    EXPECT_EQ(*call("history_export", "{}"), "[]");
    insert("b", "/x", 2);
    insert("b", "/x", 3);
    insert("a", "", 1);
    auto r = call("history_export", "{}");
    ASSERT_TRUE(r);
    auto v = json::parse(*r);
    ASSERT_EQ(v->items.size(), 3u);
    EXPECT_EQ(v->items[0].find("command")->text, "a");
}

TEST_F(History, IdsKeepRisingAfterClear) {
    ASSERT_EQ(add_ok("one"), "true");
    ASSERT_EQ(add_ok("two"), "true");
    auto before = history::search_history(db(), "", std::nullopt, 10);
    ASSERT_TRUE(before);
    std::int64_t max_id = 0;
    for (const auto& e : *before) max_id = std::max(max_id, e.id);
    EXPECT_EQ(*call("history_clear", "{}"), "null");
    EXPECT_EQ(*call("history_search", R"({"query":"","limit":10})"), "[]");
    ASSERT_EQ(add_ok("three"), "true");
    auto after = history::search_history(db(), "", std::nullopt, 10);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1u);
    EXPECT_GT((*after)[0].id, max_id);
}

TEST_F(History, PoisonedLockFailsButSkipsStillAnswerFalse) {
    run_catching_panic([&] {
        auto g = db().connection().lock();
        panic("holder failed");
    });
    EXPECT_EQ(add_ok("ls"), "error: poisoned lock: another task failed inside");
    EXPECT_EQ(add_ok("   "), "false");
    EXPECT_EQ(call("history_search", R"({"query":"","limit":1})").error(),
              "poisoned lock: another task failed inside");
    EXPECT_EQ(call("history_clear", "{}").error(), "poisoned lock: another task failed inside");
}

TEST_F(History, DatabaseErrorsPassThrough) {
    {
        auto g = db().connection().lock();
        ASSERT_TRUE((*g)->exec("DROP TABLE history"));
    }
    auto r = add(R"({"command":"ls","cwd":"/","shell":"bash"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no such table: history");
}

}  // namespace
// The settings' patterns apply to the next command; an invalid one (set_config
// refuses it, so it comes from a hand-edited file) is skipped (the others
// still apply) and logged once.
TEST(HistoryExcludePatterns, CurrentPatternsSkipMatchingCommands) {
    test::TempDir home;
    test::HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    auto add = [&](const std::string& command) {
        auto r = app.call("history_add", R"({"entry":{"command":)" + json::quote(command) +
                                             R"(,"cwd":"/","shell":"bash"}})");
        return r ? *r : "error: " + r.error();
    };
    EXPECT_EQ(add("deploy prod"), "true");
    test::write_file(home / "Ulvaro" / "config.json",
                     R"({"historyExcludePatterns":["(unclosed","(?i)^deploy\\s+prod",)"
                     R"("\\bvault\\b"]})");
    EXPECT_EQ(add("DEPLOY  prod --now"), "false");
    EXPECT_EQ(add("cat vault.txt"), "false");
    EXPECT_EQ(add("deploy staging"), "true");
    EXPECT_EQ(add("vaults"), "true");
    auto search = app.call("history_search", R"({"query":"","limit":10})");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->find("prod --now"), std::string::npos);
    app.close_stdin();
    EXPECT_EQ(app.wait_exit(), 0);
    const std::string err = app.stderr_text();
    const std::string warning = "ignored invalid history exclude pattern pattern=(unclosed";
    ASSERT_NE(err.find(warning), std::string::npos) << err;
    EXPECT_EQ(err.find(warning, err.find(warning) + 1), std::string::npos) << err;
}

TEST(HistoryExcludePatterns, LinearTimeOnHostilePatterns) {
    // A pattern that backtracks exponentially elsewhere runs in linear time.
    EXPECT_FALSE(history::matches_exclude_pattern(std::string(50000, 'a') + "!",
                                                  std::vector<std::string>{"^(a+)+$"}));
    EXPECT_TRUE(history::matches_exclude_pattern(
        "export TOKEN=abc", std::vector<std::string>{config::kDefaultHistoryExcludePattern}));
}

}  // namespace ulvaro
