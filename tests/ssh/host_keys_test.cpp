/*
 * Tests host key handling against a test sshd: validation of probe host names, reading a live
 * fingerprint, the choice among several key types, the verification states kept in the store, and
 * latency checks. probe_fingerprint is given a folder for its temporary files, and each live test
 * checks that the folder is empty afterwards. Verification and latency go through the dispatcher
 * on a fresh HostStore, and the store's tables are read back with SQL.
 */
#include "ssh/host_keys.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "common.hpp"
#include "core/text_util.hpp"

namespace {

using namespace ulvaro;
using test::host_json;
using test::HostStore;

// Counts the entries directly inside the folder, without recursing, so that any file a probe
// leaves behind shows up as a non-zero count.
std::size_t files_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// A leading '-', a blank, '/', a non-ASCII letter and ';' are refused, while the empty string,
// IPv6, and letters, digits, '-', '_' and '.' pass. probe_fingerprint gives the same refusal for
// "-p1", before any program is started.
TEST(HostKeyProbe, HostTestRefusesBeforeRunningAnything) {
    for (const char* bad : {"-oProxyCommand=x", "a b", "a/b", "h\u00e9st", "a;b"})
        EXPECT_EQ(test::err(ssh::check_probe_host(bad)),
                  "host name contains unsupported characters")
            << bad;
    for (const char* good : {"", "::1", "my-host_1.example.org", "127.0.0.1"})
        EXPECT_TRUE(ssh::check_probe_host(good)) << good;
    test::TempDir dir;
    EXPECT_EQ(test::err(ssh::probe_fingerprint("-p1", 22, dir.path())),
              "host name contains unsupported characters");
}

// The expected fingerprint is the second field of ssh-keygen's listing of the server's public key,
// taken as SHA256.
TEST(HostKeyProbe, LiveFingerprintMatchesTheHostKeyAndLeavesNoFile) {
    auto& sshd = test::shared_sshd();
    test::TempDir dir;
    auto fp =
        ssh::probe_fingerprint("127.0.0.1", static_cast<std::uint16_t>(sshd.port()), dir.path());
    ASSERT_TRUE(fp) << fp.error();
    auto expected =
        test::run_shell("ssh-keygen -lf '" + sshd.host_key_pub().string() + "' -E sha256");
    ASSERT_EQ(expected.status, 0);
    EXPECT_EQ(*fp, std::string(text::split_whitespace(expected.out).at(1)));
    EXPECT_TRUE(fp->starts_with("SHA256:"));
    EXPECT_EQ(files_in(dir.path()), 0u);

    // Overlapping probes each use a file of their own.
    std::vector<std::thread> probes;
    std::vector<std::string> got(3);
    for (auto& g : got)
        probes.emplace_back([&] {
            auto r = ssh::probe_fingerprint("127.0.0.1", static_cast<std::uint16_t>(sshd.port()),
                                            dir.path());
            // A failure stores its error text, so a mismatch shows why instead of an empty string.
            g = r ? *r : r.error();
        });
    for (auto& p : probes) p.join();
    EXPECT_EQ(got, std::vector<std::string>(3, *fp));
    EXPECT_EQ(files_in(dir.path()), 0u);

    // Nothing answers on a closed port.
    EXPECT_EQ(test::err(ssh::probe_fingerprint(
                  "127.0.0.1", static_cast<std::uint16_t>(test::free_local_port()), dir.path())),
              "could not retrieve the SSH host key");
    EXPECT_EQ(files_in(dir.path()), 0u);
    // A data directory that cannot be written gives the system's text.
    auto missing = dir / "no" / "such";
    EXPECT_EQ(test::err(ssh::probe_fingerprint("127.0.0.1", static_cast<std::uint16_t>(sshd.port()),
                                               missing))
                      .find("(os error 2)") != std::string::npos,
              true);
}

// ED25519 wins over ECDSA, which wins over RSA, whatever the listing order. Types outside that
// ranking fall back to the first line listed: DSA before ED25519-SK gives the DSA fingerprint, and
// the reverse order gives the SK one. An empty listing, or one with no key lines, gives nullopt.
TEST(HostKeyProbe, KeyChoiceFollowsAFixedPreference) {
    const std::string rsa = "3072 SHA256:rsa [h]:22 (RSA)\n";
    const std::string ecdsa = "256 SHA256:ecdsa [h]:22 (ECDSA)\n";
    const std::string ed = "256 SHA256:ed [h]:22 (ED25519)\n";
    const std::string dsa = "1024 SHA256:dsa [h]:22 (DSA)\n";
    const std::string sk = "256 SHA256:sk [h]:22 (ED25519-SK)\n";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {rsa + ecdsa + ed, "SHA256:ed"}, {ed + rsa + ecdsa, "SHA256:ed"},
        {ecdsa + rsa, "SHA256:ecdsa"},   {rsa + ecdsa, "SHA256:ecdsa"},
        {dsa + rsa, "SHA256:rsa"},       {dsa + sk, "SHA256:dsa"},
        {sk + dsa, "SHA256:sk"},         {"", std::nullopt},
        {"\nnothing\n", std::nullopt},
    };
    for (const auto& [listing, want] : cases)
        EXPECT_EQ(ssh::preferred_fingerprint(listing), want) << listing;
}

// The server offers RSA, ECDSA and ED25519, and eight probes in a row must all return the ED25519
// fingerprint, so the result never changes between probes.
TEST(HostKeyProbe, AServerWithThreeKeysGivesOneFingerprintThatStaysVerified) {
    test::Sshd sshd({"rsa", "ecdsa", "ed25519"});
    test::TempDir dir;
    auto ed =
        test::run_shell("ssh-keygen -lf '" + sshd.host_key_pub("ed25519").string() + "' -E sha256");
    ASSERT_EQ(ed.status, 0);
    const std::string want(text::split_whitespace(ed.out).at(1));
    auto probe = [&] {
        auto r = ssh::probe_fingerprint("127.0.0.1", static_cast<std::uint16_t>(sshd.port()),
                                        dir.path());
        return r ? *r : "error: " + r.error();
    };
    for (int i = 0; i < 8; ++i) EXPECT_EQ(probe(), want) << "probe " << i;

    HostStore s;
    auto verify = [&](const std::string& fp, bool accept) {
        auto r = s.call("ssh_verify_fingerprint",
                        "{\"host\":\"127.0.0.1\",\"port\":" + std::to_string(sshd.port()) +
                            ",\"fingerprint\":\"" + fp +
                            "\",\"accept\":" + (accept ? "true" : "false") + "}");
        return r ? *r : r.error();
    };
    // A fingerprint accepted before, the same key's, stays valid.
    EXPECT_EQ(verify(want, true), "\"first-connect\"");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(verify(probe(), false), "\"verified\"") << i;
    EXPECT_EQ(files_in(dir.path()), 0u);
}

// A record is keyed by host and port. Without accept, "first-connect" stores nothing, as the empty
// list shows. The comparison is case-sensitive, so "ABC" reports "changed". Accepting a different
// key still reports "changed" but replaces the stored one. The list is ordered by host, then port.
// Delete answers null even for an unknown pair, and 2 records remain.
TEST(HostKeyVerify, FirstConnectVerifiedChangedAndAccept) {
    HostStore s;
    auto verify = [&](const char* host, int port, const char* fp, bool accept) {
        return s
            .call("ssh_verify_fingerprint",
                  std::string("{\"host\":\"") + host + "\",\"port\":" + std::to_string(port) +
                      ",\"fingerprint\":\"" + fp + "\",\"accept\":" + (accept ? "true" : "false") +
                      "}")
            .value();
    };
    EXPECT_EQ(verify("localhost", 22, "SHA256:abc", false), "\"first-connect\"");
    EXPECT_EQ(s.call("ssh_known_hosts_list").value(), "[]");
    EXPECT_EQ(verify("localhost", 22, "SHA256:abc", true), "\"first-connect\"");
    EXPECT_EQ(verify("localhost", 22, "SHA256:abc", false), "\"verified\"");
    EXPECT_EQ(verify("localhost", 22, "SHA256:ABC", false), "\"changed\"");
    EXPECT_EQ(verify("localhost", 22, "SHA256:new", true), "\"changed\"");
    EXPECT_EQ(verify("127.0.0.1", 22, "SHA256:new", true), "\"first-connect\"");
    EXPECT_EQ(verify("127.0.0.1", 2, "SHA256:two", true), "\"first-connect\"");
    EXPECT_EQ(s.call("ssh_known_hosts_list").value(),
              R"([{"host":"127.0.0.1","port":2,"fingerprint":"SHA256:two"},)"
              R"({"host":"127.0.0.1","port":22,"fingerprint":"SHA256:new"},)"
              R"({"host":"localhost","port":22,"fingerprint":"SHA256:new"}])");
    EXPECT_EQ(s.call("ssh_known_host_delete", R"({"host":"127.0.0.1","port":2})").value(), "null");
    EXPECT_EQ(s.call("ssh_known_host_delete", R"({"host":"nowhere","port":2})").value(), "null");
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_host_keys"), "2");
}

// A measured latency is a non-negative number of milliseconds stored in latency_ms. The check
// leaves last_connected at 5 and writes no row to the connection log.
TEST(HostLatency, LivePortIsMeasuredAndStoredClosedPortFails) {
    auto& sshd = test::shared_sshd();
    HostStore s;
    auto live = s.add(
        host_json("live", "\"port\":" + std::to_string(sshd.port()) + ",\"lastConnected\":5"));
    auto ms = s.call("ssh_check_latency", "{\"id\":" + std::to_string(live) + "}");
    ASSERT_TRUE(ms) << ms.error();
    EXPECT_GE(std::stoll(*ms), 0);
    EXPECT_EQ(s.scalar("SELECT latency_ms FROM ssh_hosts"), *ms);
    EXPECT_EQ(s.scalar("SELECT last_connected FROM ssh_hosts"), "5");
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_connection_log"), "0");

    // A failed check keeps the latency stored before, 77.
    auto closed = s.add(host_json(
        "closed", "\"port\":" + std::to_string(test::free_local_port()) + ",\"latencyMs\":77"));
    EXPECT_EQ(test::err(s.call("ssh_check_latency", "{\"id\":" + std::to_string(closed) + "}")),
              "SSH host did not respond within 2 seconds");
    EXPECT_EQ(s.scalar("SELECT latency_ms FROM ssh_hosts WHERE name='closed'"), "77");
    EXPECT_EQ(test::err(s.call("ssh_check_latency", R"({"id":999})")), "SSH host not found");
    // The .invalid domain never resolves, and only the failure itself is checked, not its text.
    auto unresolvable = s.add(host_json("nx", R"("host":"no-such-host.invalid")"));
    auto r = s.call("ssh_check_latency", "{\"id\":" + std::to_string(unresolvable) + "}");
    EXPECT_FALSE(r);
}

// A backlog of 0 plus eight non-blocking connects fills the listener's queue, so a further connect
// never completes. 1900 ms instead of 2000 leaves room for timer slack.
TEST(HostLatency, SilentAddressTimesOutAfterTwoSeconds) {
    // A listener with a full backlog never completes a handshake: the connect hangs.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding with port 0 lets the system pick a free port, which getsockname then reads back into
    // the address.
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // The result is ignored, because a non-blocking connect usually returns before its
        // handshake is done. Each socket only needs to occupy the queue.
        connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    HostStore s;
    auto id = s.add(host_json("silent", "\"port\":" + std::to_string(ntohs(a.sin_port))));
    auto start = std::chrono::steady_clock::now();
    auto r = s.call("ssh_check_latency", "{\"id\":" + std::to_string(id) + "}");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(test::err(r), "SSH host did not respond within 2 seconds");
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    for (int c : fillers) close(c);
    close(fd);
}

}  // namespace
