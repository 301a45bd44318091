/*
 * Tests the SSH host store by sending JSON commands through the HostStore helper and reading its
 * database back with SQL. They cover field validation and the order its checks fire in, argument
 * decoding errors, list shape and order, and unique names. They also cover update rules, rows
 * corrupted behind the store's back, credentials kept in the system keyring, the connection log,
 * and the poisoned connection lock. A global environment starts a private secret service before
 * any test, so every vault and secret-tool call here needs it running. The last test shares one
 * file between the SSH and history schemas from two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common.hpp"
#include "history/history.hpp"
#include "json/write.hpp"
#include "support/keyring.hpp"
#include "vault/vault.hpp"

namespace {

using namespace ulvaro;
using test::host_json;
using test::HostStore;

// Runs once around the whole test binary, so the keyring is up before the first test's vault call
// and torn down after the last.
class KeyringEnv : public ::testing::Environment {
public:
    void SetUp() override { test::start_private_secret_service(); }
    void TearDown() override { test::stop_private_secret_service(); }
};
// Registering during static initialisation puts the environment in place before the tests run; the
// pointer is kept only so the call has somewhere to go.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new KeyringEnv);

// Pins the schema text by byte count, line count and final statement, so any edit to it fails
// here.
TEST(SshSchema, IsTheSixteenLineScript) {
    EXPECT_EQ(ssh::kSshSchema.size(), 997u);
    EXPECT_EQ(std::count(ssh::kSshSchema.begin(), ssh::kSshSchema.end(), '\n'), 15);
    EXPECT_TRUE(ssh::kSshSchema.ends_with("PRAGMA user_version=1;"));
}

// The cases show which message wins when a host breaks several rules. A blank name, port 0 and
// "Agent" together report the required-fields error, so that check comes first. A tab in the name
// reports a control character rather than the bad auth method "Agent". A user with a blank reports
// white space before the auth method is looked at. A lone-space identity file counts as present,
// while a lone-space name or a host of ideographic space and tab counts as missing.
TEST(SshHostStore, ValidationRulesInOrder) {
    struct Case {
        std::string host;
        std::string error;  // empty: accepted
    };
    // Supplies the remaining fields every host needs, so each case states only the fields it
    // tests.
    const std::string base = R"("group":"","tags":[],"favourite":false)";
    auto h = [&](const std::string& fields) { return "{" + fields + "," + base + "}"; };
    const Case cases[] = {
        {h(R"("name":"  ","host":"h","port":22,"user":"u","authMethod":"agent")"),
         "SSH name, host, and user are required"},
        {h(R"("name":"n","host":"\u3000\t","port":22,"user":"u","authMethod":"agent")"),
         "SSH name, host, and user are required"},
        {h(R"("name":"","host":"h","port":0,"user":"u","authMethod":"Agent")"),
         "SSH name, host, and user are required"},
        {h(R"("name":"n","host":"h","port":0,"user":"u","authMethod":"agent")"),
         "SSH host contains an invalid port or newline"},
        {h(R"("name":"n","host":"h","port":22,"user":"u\nx","authMethod":"agent")"),
         "SSH host contains an invalid port or newline"},
        {h(R"("name":"n","host":"h\r","port":22,"user":"u","authMethod":"agent")"),
         "SSH host contains an invalid port or newline"},
        {h(R"("name":"n","host":"h","port":22,"user":"u","authMethod":"Agent")"),
         "auth method must be agent, key, or password"},
        {h(R"("name":"n\tx","host":"h","port":22,"user":"u","authMethod":"Agent")"),
         "SSH host name contains a control character"},
        {h(R"("name":"n","host":"h","port":22,"user":"u","authMethod":"key",)"
           R"("identityFile":"k\nProxyCommand touch /tmp/x")"),
         "SSH host identityFile contains a control character"},
        {h(R"("name":"n","host":"h","port":22,"user":"u","authMethod":"agent","proxyJump":"j\r")"),
         "SSH host proxyJump contains a control character"},
        {"{"
         R"("name":"n","host":"h","port":22,"user":"u","authMethod":"agent","group":"",)"
         R"("tags":["ok","b\u0007"],"favourite":false})",
         "SSH host tags contains a control character"},
        {h(R"("name":"n","host":"h","port":22,"user":"u","authMethod":"agent","note":"x\u007f")"),
         "SSH host note contains a control character"},
        {h(R"("name":"n","host":"h","port":22,"user":"u","authMethod":"key")"),
         "key authentication requires an identity file path"},
        {h(R"("name":"n","host":"h","port":22,"user":"u","authMethod":"key","identityFile":"")"),
         "key authentication requires an identity file path"},
        {h(R"("name":"n1","host":"h","port":22,"user":"u","authMethod":"key","identityFile":" ")"),
         ""},
        {h(R"("name":" padded ","host":"h","port":22,"user":"u","authMethod":"password")"),
         "SSH host name begins or ends with white space"},
        {h(R"("name":"n\tx","host":"h","port":22,"user":"u u","authMethod":"Agent")"),
         "SSH host name contains a control character"},
        {h(R"("name":"n","host":"h","port":22,"user":"u u","authMethod":"Agent")"),
         "SSH host user contains white space"},
        {h(R"("name":"n","host":"h","port":22,"user":"u","authMethod":"Agent","proxyJump":"-J")"),
         "SSH host proxyJump begins with \"-\""},
    };
    HostStore s;
    for (const auto& c : cases) {
        // The command takes its host wrapped in an object under the "host" key.
        auto r = s.call("ssh_host_add", "{\"host\":" + c.host + "}");
        if (c.error.empty())
            EXPECT_TRUE(r) << c.host << " " << test::err(r);
        else
            EXPECT_EQ(test::err(r), c.error) << c.host;
    }
    // Only the one accepted host was stored.
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts"), "1");
    // Its identity file " " is not empty, which satisfies key authentication.
    EXPECT_EQ(s.scalar("SELECT name FROM ssh_hosts"), "n1");
}

// Decoding failures come back as the command's argument prefix followed by the reader's own
// reason. The array form is positional: its first element must be an integer id and its second a
// string name. That is why [1,2] fails on the 2 and ["n"] fails on the "n". An array must also
// have all sixteen elements, and a bare string cannot be read as a host.
TEST(SshHostStore, ReaderErrorsAreArgumentErrorsOfHost) {
    HostStore s;
    const std::pair<std::string, std::string> cases[] = {
        {R"({"host":{"name":"n"}})", "missing field `host`"},
        {R"({"host":)" + host_json("n", R"("port":65536)").replace(1, 0, "") + "}",
         "invalid value: integer `65536`, expected u16"},
        {R"({"host":[1,2]})", "invalid type: integer `2`, expected a string"},
        {R"({"host":["n"]})", "invalid type: string \"n\", expected i64"},
        {R"({"host":[null,"n","h",22,"u","",[],"agent"]})",
         "invalid length 8, expected struct SshHost with 16 elements"},
        {R"({"host":"x"})", "invalid type: string \"x\", expected struct SshHost"},
    };
    for (const auto& [args, reason] : cases) {
        auto r = s.call("ssh_host_add", args);
        ASSERT_FALSE(r) << args;
        EXPECT_EQ(r.error(), "invalid args `host` for command `ssh_host_add`: " + reason) << args;
    }
    // No decoding failure stored a row.
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts"), "0");
}

// The listing carries all sixteen keys in a fixed order, with unset optional fields as null. The
// store assigns its own id, so the id 99 sent in is ignored. Tags are stored as JSON text.
TEST(SshHostStore, AddedHostListsWithAllSixteenKeys) {
    HostStore s;
    auto id = s.add(host_json("web", R"("id":99,"tags":["a","b c"],"lastConnected":1700000000)"));
    EXPECT_EQ(s.call("ssh_hosts_list").value(),
              "[{\"id\":" + std::to_string(id) +
                  ",\"name\":\"web\",\"host\":\"127.0.0.1\",\"port\":22,\"user\":\"u\","
                  "\"group\":\"\",\"tags\":[\"a\",\"b c\"],\"authMethod\":\"agent\","
                  "\"identityFile\":null,\"proxyJump\":null,\"lastConnected\":1700000000,"
                  "\"latencyMs\":null,\"color\":null,\"icon\":null,\"note\":null,"
                  "\"favourite\":false}]");
    EXPECT_NE(id, 99);
    EXPECT_EQ(s.scalar("SELECT tags FROM ssh_hosts"), R"(["a","b c"])");

    // The array form, all sixteen values.
    auto r = s.call(
        "ssh_host_add",
        R"({"host":[null,"arr","h",2222,"u","g",[],"key","~/.ssh/id",null,null,null,"red","srv","n",true]})");
    ASSERT_TRUE(r) << r.error();
    // SQLite's || joins the columns; favourite true is stored as 1, which gives the trailing "1".
    EXPECT_EQ(
        s.scalar(
            "SELECT identity_file||color||icon||note||favourite FROM ssh_hosts WHERE name='arr'"),
        "~/.ssh/idredsrvn1");
}

// Favourites come first, then groups ascending with the empty group first, then names compared
// bytewise. In the prod group that puts "Bravo" (B is 0x42) before "a-web" (a is 0x61). The full
// order is fav, zeta, Alpha, Bravo, a-web.
TEST(SshHostStore, ListOrderFavouritesThenGroupThenNameBytewise) {
    HostStore s;
    s.add(host_json("a-web", R"("group":"prod")"));
    s.add(host_json("Bravo", R"("group":"prod")"));
    s.add(host_json("zeta", R"("group":"")"));
    s.add(host_json("fav", R"("group":"zz","favourite":true)"));
    s.add(host_json("Alpha", R"("group":"dev")"));
    auto list = json::parse(s.call("ssh_hosts_list").value()).value();
    std::vector<std::string> names;
    for (const auto& h : list.items) names.push_back(h.find("name")->text);
    EXPECT_EQ(names, (std::vector<std::string>{"fav", "zeta", "Alpha", "Bravo", "a-web"}));
}

TEST(SshHostStore, DuplicateNameFailsWithTheUniqueConstraintAndChangesNothing) {
    HostStore s;
    s.add(host_json("same"));
    auto before = s.call("ssh_hosts_list").value();
    auto r = s.call("ssh_host_add", "{\"host\":" + host_json("same", R"("port":2022)") + "}");
    ASSERT_FALSE(r);
    // SQLite's constraint message is passed through word for word.
    EXPECT_EQ(r.error(), "UNIQUE constraint failed: ssh_hosts.name");
    // The failed insert left the listing byte for byte as it was.
    EXPECT_EQ(s.call("ssh_hosts_list").value(), before);

    auto other = s.add(host_json("other"));
    // Renaming another row to a name already taken fails the same way.
    auto u = s.call("ssh_host_update",
                    "{\"host\":" + host_json("same", "\"id\":" + std::to_string(other)) + "}");
    EXPECT_EQ(test::err(u), "UNIQUE constraint failed: ssh_hosts.name");
}

// Update rewrites the editable fields but keeps last_connected and latency_ms from the stored row.
// That is why 111 and 7 survive the null and 999 sent in. On success it returns JSON null.
TEST(SshHostStore, UpdateKeepsLastConnectedAndLatency) {
    HostStore s;
    auto id = s.add(host_json("h", R"("lastConnected":111,"latencyMs":7)"));
    auto ids = std::to_string(id);
    EXPECT_EQ(
        s.call(
             "ssh_host_update",
             "{\"host\":" +
                 host_json("renamed",
                           "\"id\":" + ids +
                               R"(,"lastConnected":null,"latencyMs":999,"note":"x","tags":["t"])") +
                 "}")
            .value(),
        "null");
    EXPECT_EQ(s.scalar("SELECT name||'|'||last_connected||'|'||latency_ms||'|'||note||'|'||tags "
                       "FROM ssh_hosts"),
              "renamed|111|7|x|[\"t\"]");

    // Validation comes before the id check; a missing row is no error.
    EXPECT_EQ(test::err(s.call("ssh_host_update", "{\"host\":" + host_json("") + "}")),
              "SSH name, host, and user are required");
    EXPECT_EQ(test::err(s.call("ssh_host_update", "{\"host\":" + host_json("x") + "}")),
              "SSH host id is required");
    // An id with no row updates nothing and inserts nothing, yet still returns null.
    EXPECT_EQ(s.call("ssh_host_update", "{\"host\":" + host_json("x", R"("id":999)") + "}").value(),
              "null");
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts WHERE name='x'"), "0");
}

// Stored tags that are not valid JSON read back as an empty list. A port outside u16 fails the
// whole listing and the launch, with a conversion error naming column index 3, the fourth column.
TEST(SshHostStore, BadStoredRows) {
    HostStore s;
    auto id = s.add(host_json("h"));
    {
        // The guard is scoped so that it is released before the next command, which takes the same
        // lock.
        auto g = s.db->conn().lock();
        ASSERT_TRUE((*g)->exec("UPDATE ssh_hosts SET tags='not json'"));
    }
    auto list = json::parse(s.call("ssh_hosts_list").value()).value();
    EXPECT_TRUE(list.items.at(0).find("tags")->items.empty());
    {
        auto g = s.db->conn().lock();
        ASSERT_TRUE((*g)->exec("UPDATE ssh_hosts SET port=70000"));
    }
    EXPECT_EQ(test::err(s.call("ssh_hosts_list")), "Integer 70000 out of range at index 3");
    EXPECT_EQ(test::err(s.call("ssh_launch", "{\"id\":" + std::to_string(id) + "}")),
              "Integer 70000 out of range at index 3");
}

// A credential lives in the vault under service "ssh" and account "<id>.<kind>". The kind is
// matched case-sensitively, and setting one needs no host row, as id 42 shows.
TEST(SshHostStore, CredentialsLiveInTheVaultUnderUlvaroSsh) {
    HostStore s;
    EXPECT_EQ(test::err(s.call("ssh_credential_set", R"({"id":42,"kind":"Password","value":"x"})")),
              "credential kind must be password or passphrase");
    EXPECT_EQ(s.call("ssh_credential_set", R"({"id":42,"kind":"password","value":"pw42"})").value(),
              "null");
    EXPECT_EQ(vault::vault_get("ssh", "42.password").value(), std::optional<std::string>("pw42"));
    // secret-tool finds the entry by the target attribute the vault gives it, outside the app's
    // own code.
    EXPECT_EQ(test::run_shell("secret-tool lookup target 42.password.ulvaro.ssh").out, "pw42");
    // The keyring outlives each test, so the entry is removed by hand.
    ASSERT_TRUE(vault::vault_delete("ssh", "42.password"));

    // The secret never reaches the database file.
    auto id = s.add(host_json("h"));
    auto ids = std::to_string(id);
    ASSERT_TRUE(s.call("ssh_credential_set",
                       "{\"id\":" + ids + R"(,"kind":"password","value":"hunter2-secret"})"));
    ASSERT_TRUE(
        s.call("ssh_credential_set", "{\"id\":" + ids + R"(,"kind":"passphrase","value":""})"));
    // Scans the raw bytes of the database file for the password.
    EXPECT_EQ(test::read_file(s.dir / "data.db").find("hunter2-secret"), std::string::npos);
    EXPECT_EQ(vault::vault_get("ssh", ids + ".passphrase").value(), std::optional<std::string>(""));

    // Deleting the host also removes both of its credentials from the vault.
    EXPECT_EQ(s.call("ssh_host_delete", "{\"id\":" + ids + "}").value(), "null");
    EXPECT_EQ(vault::vault_get("ssh", ids + ".password").value(), std::nullopt);
    EXPECT_EQ(vault::vault_get("ssh", ids + ".passphrase").value(), std::nullopt);
    // No credential, no row: still fine.
    EXPECT_EQ(s.call("ssh_host_delete", "{\"id\":" + ids + "}").value(), "null");
}

// Inserts 150 log rows with timestamps 1000 to 1149 and then deletes the host. The log still
// answers for the deleted id, newest first and capped at 100. It therefore runs from 1149 down to
// 1050, and an id that was never used gives an empty array.
TEST(SshHostStore, ConnectionLogNewestHundredAndSurvivesDelete) {
    HostStore s;
    auto id = s.add(host_json("h"));
    {
        auto g = s.db->conn().lock();
        // A single transaction keeps the 150 inserts to one commit.
        ASSERT_TRUE((*g)->exec("BEGIN"));
        for (int i = 0; i < 150; ++i)
            ASSERT_TRUE((*g)->exec(
                "INSERT INTO ssh_connection_log(host_id,timestamp,status,message) VALUES (" +
                std::to_string(id) + "," + std::to_string(1000 + i) +
                ",'starting','SSH process launched')"));
        ASSERT_TRUE((*g)->exec("COMMIT"));
    }
    ASSERT_TRUE(s.call("ssh_host_delete", "{\"id\":" + std::to_string(id) + "}"));
    auto log =
        json::parse(s.call("ssh_connection_log", "{\"id\":" + std::to_string(id) + "}").value())
            .value();
    ASSERT_EQ(log.items.size(), 100u);
    EXPECT_EQ(json::to_compact(log.items.front()), R"([1149,"starting","SSH process launched"])");
    EXPECT_EQ(log.items.back().items.at(0).text, "1050");
    EXPECT_EQ(s.call("ssh_connection_log", R"({"id":12345})").value(), "[]");
    // Ids are never reused.
    EXPECT_GT(s.add(host_json("next")), id);
}

// A guard still alive while an exception unwinds poisons the connection lock. After that, every
// command that touches the database, sftp_list included, fails with the poisoned-lock message.
TEST(SshHostStore, PoisonedLockFailsEveryDatabaseCommand) {
    HostStore s;
    auto id = s.add(host_json("h"));
    ASSERT_TRUE(vault::vault_set("ssh", std::to_string(id) + ".password", "kept"));
    try {
        auto g = s.db->conn().lock();
        // The guard's destructor runs during the unwinding, which is what the rest of the test
        // relies on.
        throw 1;
    } catch (int) {
    }
    const std::pair<const char*, std::string> calls[] = {
        {"ssh_hosts_list", "{}"},
        {"ssh_host_add", "{\"host\":" + host_json("new") + "}"},
        {"ssh_host_delete", R"({"id":1})"},
        {"ssh_connection_log", R"({"id":1})"},
        {"ssh_launch", R"({"id":1})"},
        {"ssh_verify_fingerprint", R"({"host":"h","port":22,"fingerprint":"f","accept":true})"},
        {"ssh_known_hosts_list", "{}"},
        {"ssh_check_latency", R"({"id":1})"},
        {"ssh_export_config", "{}"},
        {"sftp_list", R"({"id":1,"path":"/"})"},
    };
    for (const auto& [name, args] : calls)
        EXPECT_EQ(test::err(s.call(name, args)), "poisoned lock: another task failed inside")
            << name;
    // The password stored for the host survives, since no command got past the lock.
    EXPECT_EQ(vault::vault_get("ssh", std::to_string(id) + ".password").value(),
              std::optional<std::string>("kept"));
    ASSERT_TRUE(vault::vault_delete("ssh", std::to_string(id) + ".password"));
}

// Opens one file twice, once with the history schema and once with the SSH schema, and checks the
// journal is in WAL mode. Two threads then write 200 times each through the separate connections.
// Neither side may see a failure, and both row counts must come out whole.
TEST(SshHostStore, SharesTheFileWithHistoryUnderWal) {
    test::TempDir dir;
    auto path = (dir / "data.db").string();
    auto history = db::open_with_schema(path, history::kHistorySchema);
    ASSERT_TRUE(history) << history.error();
    auto sshc = db::open_with_schema(path, ssh::kSshSchema);
    ASSERT_TRUE(sshc) << sshc.error();
    ssh::SshDb store(std::move(*sshc));
    history::HistoryDb hist(std::move(*history));
    {
        auto g = hist.connection().lock();
        auto st = (*g)->prepare("PRAGMA journal_mode");
        // A failed step is read as "no row", so the assertion fails instead of throwing.
        ASSERT_TRUE(st && st->step().value_or(false));
        EXPECT_EQ(st->column_text(0), "wal");
    }

    constexpr int kEach = 200;
    std::atomic<int> ssh_fail{0}, hist_fail{0};
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) {
            // Only name, host and user are set; the index makes each name unique under the name
            // constraint.
            ssh::SshHost h;
            h.name = "host" + std::to_string(i);
            h.host = "h";
            h.user = "u";
            if (!ssh::insert_ssh_host(h, store)) ++ssh_fail;
            if (!ssh::list_ssh_hosts(store)) ++ssh_fail;
        }
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i) {
            auto g = hist.connection().lock();
            // BEGIN IMMEDIATE takes the write lock at the start rather than upgrading from a read
            // partway through.
            if (!(*g)->exec("BEGIN IMMEDIATE; INSERT INTO history(command,cwd,shell,timestamp) "
                            "VALUES ('ls','/','bash'," +
                            std::to_string(i) + "); COMMIT;"))
                ++hist_fail;
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(ssh_fail.load(), 0);
    EXPECT_EQ(hist_fail.load(), 0);
    EXPECT_EQ(ssh::list_ssh_hosts(store).value().size(), static_cast<std::size_t>(kEach));
    auto g = hist.connection().lock();
    auto st = (*g)->prepare("SELECT count(*) FROM history");
    ASSERT_TRUE(st && st->step().value_or(false));
    EXPECT_EQ(st->column_int64(0), kEach);
}

}  // namespace
