/*
 * Tests how the launch commands turn a stored host into a terminal profile, meaning its name,
 * command and ssh arguments. It also covers the PowerShell reconnect script, forward launches and
 * which failures still write a log row. Stored values that ssh would read as options are refused
 * before anything is written. Live tests run the resulting profiles through a pseudo-terminal
 * against a test sshd whose key was accepted in the app.
 */
#include "ssh/launch.hpp"

#include <gtest/gtest.h>

#include "common.hpp"
#include "config/profile.hpp"
#include "json/write.hpp"

namespace {

using namespace ulvaro;
using test::host_json;
using test::HostStore;

// Extra text goes right after the id, so it must begin with a comma.
std::string id_args(std::int64_t id, const std::string& extra = "") {
    return "{\"id\":" + std::to_string(id) + extra + "}";
}

config::Profile profile_of(const std::string& json) {
    return config::read_profile(json::parse(json).value()).value();
}

TEST(SshLaunch, ProfilesCarryTheLaunchArguments) {
    HostStore s;
    auto plain = s.add(host_json("prod", R"("host":"example.org","port":2222,"user":"me")"));
    // The JSON escapes give the identity file C:\keys\it's, with backslashes and a quote.
    auto both = s.add(host_json(
        "jump",
        R"("authMethod":"password","identityFile":"C:\\keys\\it's","proxyJump":"bastion")"));
    // A stored password plays no part in the profile.
    ASSERT_TRUE(
        s.call("ssh_credential_set", id_args(both, R"(,"kind":"password","value":"nope")")));

    // ssh checks the host against the keys accepted in the app, then the user's own.
    const std::string known = "UserKnownHostsFile=\"" + (s.data_dir() / "known_hosts").string() +
                              "\" ~/.ssh/known_hosts ~/.ssh/known_hosts2";
    // The port, the known-hosts option, "--" and then user@host. The "--" stops ssh reading the
    // destination as an option.
    EXPECT_EQ(s.call("ssh_launch", id_args(plain)).value(),
              R"({"name":"SSH: prod","command":"ssh","args":["-p","2222","-o",)" +
                  json::quote(known) +
                  R"(,"--","me@example.org"],"colorScheme":null,"blocksEnabled":null})");
    auto p = profile_of(s.call("ssh_launch", id_args(both)).value());
    // The identity file and the jump host come before the known-hosts option.
    EXPECT_EQ(p.args, (std::vector<std::string>{"-p", "22", "-i", "C:\\keys\\it's", "-J", "bastion",
                                                "-o", known, "--", "u@127.0.0.1"}));
    // The script gets the arguments without the -o option. Its single-quoted literals double each
    // quote, so it's becomes it''s, and the loop stops on an answer of q.
    p.args = {"-p", "22", "-i", "C:\\keys\\it's", "-J", "bastion", "--", "u@127.0.0.1"};
    EXPECT_EQ(
        ssh::powershell_reconnect_script(p.args),
        "$sshArgs=@('-p','22','-i','C:\\keys\\it''s','-J','bastion','--','u@127.0.0.1'); do { & "
        "'ssh.exe' @sshArgs; $answer=Read-Host 'Connection closed. Press Enter to reconnect or "
        "type q to stop'; if ($answer -eq 'q') { break } } while ($true)");

    // The reconnect profile appends " · reconnect" (U+00B7) to the name and runs /bin/sh.
    auto r = profile_of(s.call("ssh_reconnect_launch", id_args(plain)).value());
    EXPECT_EQ(r.name, "SSH: prod \u00B7 reconnect");
    EXPECT_EQ(r.command, "/bin/sh");

    EXPECT_EQ(test::err(s.call("ssh_launch", R"({"id":404})")), "SSH host not found");
}

// Each of the three launch kinds logs one "starting" row and sets last_connected. The newest row's
// timestamp equals that value, which is no earlier than the start of the test.
TEST(SshLaunch, EveryLaunchSetsLastConnectedAndLogsOneRow) {
    HostStore s;
    auto id = s.add(host_json("h"));
    auto before = std::time(nullptr);
    ASSERT_TRUE(s.call("ssh_launch", id_args(id)));
    ASSERT_TRUE(s.call("ssh_reconnect_launch", id_args(id)));
    ASSERT_TRUE(
        s.call("ssh_forward_launch", id_args(id, R"(,"kind":"dynamic","listenPort":1080)")));
    auto log = json::parse(s.call("ssh_connection_log", id_args(id)).value()).value();
    ASSERT_EQ(log.items.size(), 3u);
    auto last = std::stoll(s.scalar("SELECT last_connected FROM ssh_hosts"));
    EXPECT_GE(last, before);
    EXPECT_EQ(json::to_compact(log.items[0]),
              "[" + std::to_string(last) + ",\"starting\",\"SSH process launched\"]");
}

// Each case checks the first three arguments or the error, and counts the log rows after it. A
// remote forward with an empty target host gives "9000::22", while an absent target host is an
// error. A dynamic forward ignores its target fields, even invalid ones. A bad kind ("Local") or
// listen port 0 fails without logging, but a bad target fails after its row was written.
TEST(SshLaunch, ForwardSpecificationsAndTheirErrors) {
    HostStore s;
    auto id = s.add(host_json("prod"));
    struct Case {
        std::string extra;
        std::string result;  // args prefix, or the error text
        bool logged;
    };
    const Case cases[] = {
        {R"(,"kind":"local","listenPort":8080,"targetHost":"localhost","targetPort":3000)",
         "-N -L 8080:localhost:3000", true},
        {R"(,"kind":"remote","listenPort":9000,"targetHost":"","targetPort":22)", "-N -R 9000::22",
         true},
        {R"(,"kind":"dynamic","listenPort":1080,"targetHost":"x\ny","targetPort":0)", "-N -D 1080",
         true},
        {R"(,"kind":"Local","listenPort":8080,"targetHost":"h","targetPort":1)",
         "forward kind or listen port is invalid", false},
        {R"(,"kind":"local","listenPort":0,"targetHost":"h","targetPort":1)",
         "forward kind or listen port is invalid", false},
        {R"(,"kind":"remote","listenPort":1)", "target host is required", true},
        {R"(,"kind":"local","listenPort":1,"targetHost":"h","targetPort":null)",
         "target port is required", true},
        {R"(,"kind":"local","listenPort":1,"targetHost":"h","targetPort":0)",
         "target port is required", true},
        {R"(,"kind":"local","listenPort":1,"targetHost":"h\n","targetPort":5)",
         "target host is invalid", true},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        auto r = s.call("ssh_forward_launch", id_args(id, c.extra));
        if (r) {
            auto p = profile_of(*r);
            std::string joined;
            // Joins the first three arguments with spaces, for example "-N -L
            // 8080:localhost:3000".
            for (std::size_t i = 0; i < 3; ++i) joined += (i ? " " : "") + p.args[i];
            EXPECT_EQ(joined, c.result) << c.extra;
            EXPECT_EQ(p.args.size(), 9u);
            EXPECT_TRUE(p.name.starts_with("SSH: prod \u00B7 ") && p.name.ends_with(" forward"))
                << p.name;
        } else {
            EXPECT_EQ(r.error(), c.result) << c.extra;
        }
        rows += c.logged;
        EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_connection_log"), std::to_string(rows))
            << c.extra;
    }
    EXPECT_EQ(
        profile_of(
            s.call("ssh_forward_launch",
                   id_args(id, R"(,"kind":"local","listenPort":1,"targetHost":"a","targetPort":2)"))
                .value())
            .name,
        "SSH: prod \u00B7 local forward");
    // The kind is checked before the host is looked up, so id 404 reports the kind rather than
    // "not found".
    EXPECT_EQ(test::err(s.call("ssh_forward_launch", R"({"id":404,"kind":"bad","listenPort":1})")),
              "forward kind or listen port is invalid");
}

// Each value beginning with "-" is refused on add. It is then written into a valid row through
// SQL, and launch refuses that row too, before any log row or last_connected is written.
TEST(SshLaunch, ValuesThatWouldBeOptionsAreRefusedBeforeAnyWrite) {
    HostStore s;
    int n = 0;
    for (const char* extra :
         {R"("user":"-oProxyCommand=touch /tmp/x")", R"("host":"-oProxyCommand=x")",
          R"("identityFile":"-x")", R"("proxyJump":"-oProxyCommand=x")"}) {
        // Refused when saved since: stored before that, through the database.
        const std::string name = "h" + std::to_string(++n);
        EXPECT_FALSE(s.call("ssh_host_add", "{\"host\":" + host_json(name, extra) + "}"));
        auto id = s.add(host_json(name));
        auto value = json::parse("{" + std::string(extra) + "}").value();
        const auto& [key, text] = value.members.front();
        // Maps the JSON key to its column name; user and host are spelled the same in both.
        const std::string column = key == "identityFile" ? "identity_file"
                                   : key == "proxyJump"  ? "proxy_jump"
                                                         : key;
        // None of the values hold a single quote, so they can sit inside the SQL literal.
        s.scalar("UPDATE ssh_hosts SET " + column + "='" + text.text +
                 "' WHERE id=" + std::to_string(id));
        EXPECT_EQ(test::err(s.call("ssh_launch", id_args(id))),
                  "SSH host, user, identity file and jump host must not begin with \"-\"");
    }
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_connection_log"), "0");
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts WHERE last_connected IS NOT NULL"), "0");
}

TEST(SshLaunchLive, LaunchProfileConnects) {
    auto& sshd = test::shared_sshd();
    sshd.use_clients_on_path();
    HostStore s;
    auto id = s.add(host_json(
        "live", "\"port\":" + std::to_string(sshd.port()) + ",\"user\":\"" + sshd.user() + "\""));
    s.accept_host_key("127.0.0.1", sshd.port());
    auto p = profile_of(s.call("ssh_launch", id_args(id)).value());
    // The test client reads only its own configuration.
    test::PtyProgram ssh(p.command, p.args);
    // Only the remote shell's arithmetic turns the typed text into "remote-42", so seeing it
    // proves the command ran remotely.
    ssh.write("echo remote-$((40+2)); exit\n");
    EXPECT_TRUE(ssh.wait_for("remote-42")) << ssh.output();
}

// After each remote exit the loop prompts; Enter reconnects and "Q" ends the loop, even in
// capitals. The launch logs one row, not one per reconnection.
TEST(SshLaunchLive, ReconnectLoopAsksAndStopsOnQ) {
    auto& sshd = test::shared_sshd();
    sshd.use_clients_on_path();
    HostStore s;
    auto id = s.add(host_json(
        "live", "\"port\":" + std::to_string(sshd.port()) + ",\"user\":\"" + sshd.user() + "\""));
    s.accept_host_key("127.0.0.1", sshd.port());
    auto p = profile_of(s.call("ssh_reconnect_launch", id_args(id)).value());
    test::PtyProgram loop(p.command, p.args);
    loop.write("echo first-$((1+1)); exit\n");
    ASSERT_TRUE(loop.wait_for("first-2")) << loop.output();
    ASSERT_TRUE(loop.wait_for("Connection closed. Press Enter to reconnect or type q to stop: "))
        << loop.output();
    loop.write("\n");
    loop.write("echo second-$((2+2)); exit\n");
    ASSERT_TRUE(loop.wait_for("second-4")) << loop.output();
    ASSERT_TRUE(loop.wait_for("Connection closed.")) << loop.output();
    loop.write("Q\n");
    // This line is typed after the loop has ended, and "local-6" shows it was still evaluated.
    loop.write("echo local-$((3+3))\n");
    EXPECT_TRUE(loop.wait_for("local-6")) << loop.output();
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_connection_log"), "1");
}

}  // namespace
