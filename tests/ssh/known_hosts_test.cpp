/*
 * Tests the app's own known_hosts file and the ssh options that point at it. It covers how hosts
 * are named in the file, that ssh -G reads the option back as the exact path, and that key
 * fingerprints match ssh-keygen's. Against a test sshd it shows that accepting a key in the app is
 * what ssh and sftp then check. It also shows a rotated key is refused and that forgetting a key
 * rewrites the file. Rows from the older fingerprint-only table gain a line, while pattern hosts
 * never do.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "common.hpp"
#include "config/profile.hpp"
#include "core/text_util.hpp"
#include "json/write.hpp"
#include "platform/process.hpp"
#include "ssh/known_hosts_file.hpp"
#include "ssh/sftp.hpp"

namespace {

using namespace ulvaro;
using test::host_json;
using test::HostStore;

// ssh -G prints ~ expanded to this password-database home, so the expected paths are built from
// the same source.
std::string home_dir() {
    return getpwuid(getuid())->pw_dir;
}

// The server's host key as "<type> <Base64 blob>".
std::string host_key_of(const test::Sshd& sshd) {
    // A .pub file holds type, Base64 blob and an optional comment; only the first two words are
    // kept.
    const std::string pub = test::read_file(sshd.host_key_pub());
    auto words = text::split_whitespace(pub);
    return std::string(words.at(0)) + " " + std::string(words.at(1));
}

// Port 22 gives the bare host, and any other port the bracketed form "[host]:port", IPv6 addresses
// included.
TEST(AppKnownHosts, HostNamesAsSshWritesThem) {
    const std::tuple<const char*, std::uint16_t, const char*> cases[] = {
        {"example.org", 22, "example.org"},
        {"example.org", 2222, "[example.org]:2222"},
        {"::1", 22, "::1"},
        {"::1", 2200, "[::1]:2200"},
    };
    for (const auto& [host, port, want] : cases)
        EXPECT_EQ(ssh::known_hosts_name(host, port), want) << host << " " << port;
}

TEST(AppKnownHosts, SshReadsTheOptionBackAsTheFilesPath) {
    test::TempDir dir;
    // Blanks, quotes, backslashes and ssh's "%" tokens stay what they are.
    const auto file = dir / "data \"q\" back\\slash 100%d" / "known_hosts";
    auto opts = ssh::known_hosts_options(file);
    ASSERT_TRUE(opts) << opts.error();
    // The two arguments are "-o" and the option itself.
    ASSERT_EQ(opts->size(), 2u);
    // -G prints the resulting configuration without connecting, and -F /dev/null keeps the user's
    // own config out of it.
    std::vector<std::string> args = {"-G",        "-F",        "/dev/null",
                                     opts->at(0), opts->at(1), "example.org"};
    auto g = platform::run_program("/usr/bin/ssh", args);
    ASSERT_TRUE(g) << g.error();
    std::string seen;
    for (auto line : text::split_lines(g->out))
        if (line.starts_with("userknownhostsfile ")) seen = line.substr(19);
    // The app's file comes first, followed by the user's two default files.
    EXPECT_EQ(seen, file.string() + " " + home_dir() + "/.ssh/known_hosts " + home_dir() +
                        "/.ssh/known_hosts2");

    // A path with "${" or a control character is refused, because ssh would expand the one and
    // cannot read the other.
    EXPECT_EQ(test::err(ssh::known_hosts_options("/x/${HOME}/known_hosts")),
              "the data folder's path holds \"${\", which ssh would expand");
    EXPECT_EQ(test::err(ssh::known_hosts_options("/x/a\nb/known_hosts")),
              "the data folder's path holds a control character, which ssh cannot read");
}

TEST(AppKnownHosts, FingerprintOfAKeyIsTheOneSshKeygenGives) {
    auto& sshd = test::shared_sshd();
    const std::string key = host_key_of(sshd);
    auto listed =
        test::run_shell("ssh-keygen -lf '" + sshd.host_key_pub().string() + "' -E sha256");
    ASSERT_EQ(listed.status, 0);
    const std::string want(text::split_whitespace(listed.out).at(1));
    EXPECT_EQ(ssh::key_fingerprint(key), want);
    // scanned_key skips the comment and the line whose key has another fingerprint, and returns
    // "<type> <blob>" of the line that matches.
    const std::string scan = "# a comment\n[h]:1 ssh-rsa AAAAB3NzaC1yc2E=\n[h]:1 " + key + "\n";
    EXPECT_EQ(ssh::scanned_key(scan, want), key);
    EXPECT_EQ(ssh::scanned_key(scan, "SHA256:other"), std::nullopt);
    // A missing blob, a bad Base64 blob, an extra word and an empty string all yield no
    // fingerprint.
    for (const char* bad : {"", "ssh-ed25519", "ssh-ed25519 not*base64", "a b c", "x AAAA==="})
        EXPECT_EQ(ssh::key_fingerprint(bad), std::nullopt) << bad;
}

// Runs the launch profile's ssh without a terminal: it may ask nothing.
platform::ProcessOutput run_launch(const test::Sshd& sshd, const config::Profile& p) {
    std::vector<std::string> args = sshd.client_options();
    args.insert(args.end(), {"-o", "BatchMode=yes"});
    args.insert(args.end(), p.args.begin(), p.args.end());
    args.push_back("true");
    auto r = platform::run_program_within(std::chrono::seconds(60), "/usr/bin/ssh", args);
    if (!r) throw std::runtime_error(r.error());
    return *r;
}

// Accepting a key in the app is what ssh and sftp then check the host
// against; a key that changes afterwards is refused by both.
TEST(AppKnownHosts, TheKeyAcceptedInTheAppIsTheKeySshChecks) {
    test::Sshd sshd;
    sshd.use_clients_on_path();
    // Nothing of the user's knows the server.
    test::TempDir home;
    // Saved so HOME can be restored at the end of the test.
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);
    HostStore s;
    const auto id = s.add(host_json(
        "live", "\"port\":" + std::to_string(sshd.port()) + ",\"user\":\"" + sshd.user() + "\""));
    auto launch = [&] {
        return config::read_profile(
                   json::parse(s.call("ssh_launch", "{\"id\":" + std::to_string(id) + "}").value())
                       .value())
            .value();
    };
    auto list = [&] {
        return s.call("sftp_list", "{\"id\":" + std::to_string(id) + ",\"path\":\"/\"}");
    };
    const std::string refused = "Host key verification failed.";

    // Before Accept the test client's own known_hosts is not consulted.
    auto before = run_launch(sshd, launch());
    // 255 is ssh's exit status for its own failures, such as a refused host key.
    EXPECT_EQ(before.status.code, 255u) << before.err;
    EXPECT_NE(before.err.find(refused), std::string::npos) << before.err;
    EXPECT_NE(test::err(list()).find(refused), std::string::npos) << test::err(list());

    // Returns the fingerprint of the key it accepted.
    const std::string fp = s.accept_host_key("127.0.0.1", sshd.port());
    const auto file = s.data_dir() / "known_hosts";
    // The file is a header line plus one bracketed line, because the test server's port is not 22.
    EXPECT_EQ(test::read_file(file),
              "# Host keys accepted in Ulvaro; rewritten whenever they change.\n[127.0.0.1]:" +
                  std::to_string(sshd.port()) + " " + host_key_of(sshd) + "\n");
    auto accepted = run_launch(sshd, launch());
    EXPECT_TRUE(accepted.status.success()) << accepted.err;
    auto listed = list();
    EXPECT_TRUE(listed) << listed.error();
    // Still empty: neither connection wrote anything into the user's home.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));

    // A rebuilt server: the app names it changed, ssh and sftp refuse it.
    sshd.rotate_host_key();
    auto changed = run_launch(sshd, launch());
    EXPECT_EQ(changed.status.code, 255u) << changed.err;
    EXPECT_NE(changed.err.find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos)
        << changed.err;
    EXPECT_NE(test::err(list()).find(refused), std::string::npos) << test::err(list());
    // The probe returns the fingerprint as a JSON string, which is spliced unquoted into the
    // verify arguments.
    auto now = s.call("ssh_probe_fingerprint",
                      "{\"host\":\"127.0.0.1\",\"port\":" + std::to_string(sshd.port()) + "}");
    ASSERT_TRUE(now) << now.error();
    EXPECT_EQ(s.call("ssh_verify_fingerprint",
                     "{\"host\":\"127.0.0.1\",\"port\":" + std::to_string(sshd.port()) +
                         ",\"fingerprint\":" + *now + ",\"accept\":false}")
                  .value(),
              "\"changed\"");
    // fp is raw text and now is JSON-quoted, hence the added quotes.
    EXPECT_NE("\"" + fp + "\"", *now);

    // Forgetting the key takes it out of the file too.
    ASSERT_TRUE(s.call("ssh_known_host_delete",
                       "{\"host\":\"127.0.0.1\",\"port\":" + std::to_string(sshd.port()) + "}"));
    EXPECT_EQ(test::read_file(file),
              "# Host keys accepted in Ulvaro; rewritten whenever they change.\n");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    setenv("HOME", old_home.c_str(), 1);
}

// A key accepted by an earlier build, which kept only its fingerprint, gains
// its line at its next verification; a host that ssh would read as a
// pattern never reaches the file.
TEST(AppKnownHosts, EarlierKeysGainTheirLineAndPatternsNeverGetOne) {
    auto& sshd = test::shared_sshd();
    HostStore s;
    const std::string port = std::to_string(sshd.port());
    const std::string key = host_key_of(sshd);
    const std::string fp = ssh::key_fingerprint(key).value();
    s.scalar("INSERT INTO ssh_host_keys VALUES ('127.0.0.1'," + port + ",'" + fp + "'),('*',22,'" +
             fp + "')");
    // scalar runs the schema text as a statement.
    s.scalar(std::string(ssh::kHostKeyLinesSchema));
    s.scalar("INSERT INTO ssh_host_key_lines VALUES ('*',22,'" + fp + "','" + key + "')");
    auto probed = s.call("ssh_probe_fingerprint", R"({"host":"127.0.0.1","port":)" + port + "}");
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ(
        s.call("ssh_verify_fingerprint", R"({"host":"127.0.0.1","port":)" + port +
                                             ",\"fingerprint\":" + *probed + R"(,"accept":false})")
            .value(),
        "\"verified\"");
    EXPECT_EQ(test::read_file(s.data_dir() / "known_hosts"),
              "# Host keys accepted in Ulvaro; rewritten whenever they change.\n[127.0.0.1]:" +
                  port + " " + key + "\n");
    // A fingerprint the probe did not find gets no line.
    ASSERT_TRUE(s.call(
        "ssh_verify_fingerprint",
        R"({"host":"127.0.0.1","port":)" + port + R"(,"fingerprint":"SHA256:x","accept":true})"));
    // The accepted fingerprint replaces the stored one, and having no probed key it has no line,
    // so the rewrite leaves only the header.
    EXPECT_EQ(test::read_file(s.data_dir() / "known_hosts"),
              "# Host keys accepted in Ulvaro; rewritten whenever they change.\n");
}

}  // namespace
