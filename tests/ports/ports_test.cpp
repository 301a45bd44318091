/*
 * Tests the listening-port feature: parsing tasklist and netstat text into ListeningPort records,
 * sorting and collapsing them, listing this machine's real listeners, and the ports_list,
 * port_kill and port_open commands reached through test::call_command. The tests that touch the
 * system open loopback sockets and fork children that hold a listener, a connected socket or none,
 * then check what list_ports reports and which pids port_kill refuses or ends. Forked children
 * pause until the test kills and reaps them, pipes carry their results back, and time limits make
 * a stuck child fail the test rather than hang it.
 */
#include "ports/ports.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "commands/dispatch.hpp"
#include "core/text_util.hpp"
#include "json/parse.hpp"
#include "support/dispatch.hpp"

using namespace ulvaro;
using ports::ListeningPort;

namespace {

cmd::Reply call(const std::string& name, const std::string& args) {
    return test::call_command(name, args);
}

// The kernel's short name of this process, which the listing is expected to show for the test's
// own sockets.
std::string own_name() {
    std::ifstream in("/proc/self/comm");
    std::string s;
    std::getline(in, s);
    return s;
}

// A listening socket on an ephemeral loopback port; -1 when the family is unavailable.
int listen_on(int family, std::uint16_t& port) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The zeroed storage leaves the port at 0, so bind takes a free ephemeral port that
    // getsockname then reports.
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    // The port is stored in network order, hence ntohs; the family picks which struct to read it
    // from.
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return fd;
}

const ListeningPort* find(const std::vector<ListeningPort>& list, std::uint16_t port,
                          const std::string& address) {
    for (const auto& p : list)
        if (p.port == port && p.address == address) return &p;
    return nullptr;
}

// Polls every 50 ms until f holds, and checks once more after the limit so a late success still
// counts.
template <class F>
bool eventually(F&& f, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return f();
}

}  // namespace

TEST(Netstat, ParsesListeningLinesOnly) {
    // The x9 line and the one-field line add nothing, so only pids 0, 4242 and 77 remain.
    const std::string tasklist =
        "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
        "\"node.exe\",\"4242\",\"Console\",\"1\",\"51,204 K\"\r\n"
        "\"old.exe\",\"+77\",\"Console\",\"1\",\"1 K\"\r\n"
        "\"new.exe\",\"77\",\"Console\",\"1\",\"1 K\"\r\n"
        "\"broken line\"\r\n"
        "\"bad.exe\",\"x9\",\"Console\",\"1\",\"1 K\"\r\n";
    const std::string netstat =
        "\r\nActive Connections\r\n\r\n"
        "  Proto  Local Address          Foreign Address        State           PID\r\n"
        "  TCP    0.0.0.0:5173           0.0.0.0:0              LISTENING       4242\r\n"
        "  TCP    [::1]:8080             [::]:0                 LISTENING       77\r\n"
        "  TCP    [fe80::1%4]:135        [::]:0                 LISTENING       999\r\n"
        "  TCP    127.0.0.1:52000        127.0.0.1:3000         ESTABLISHED     4242\r\n"
        "  UDP    0.0.0.0:5353           *:*                                    4242\r\n"
        "  TCP    0.0.0.0:                0.0.0.0:0              LISTENING       1\r\n"
        "  TCP    0.0.0.0:70000          0.0.0.0:0              LISTENING       1\r\n"
        "  TCP    0.0.0.0:22             0.0.0.0:0              LISTENING       pid\r\n"
        "  TCP    nocolon                0.0.0.0:0              LISTENING       1\r\n";
    auto names = ports::parse_tasklist_csv(tasklist);
    EXPECT_EQ(names.at(0), "System Idle Process");
    EXPECT_EQ(names.at(77), "new.exe");  // the later line wins
    EXPECT_EQ(names.size(), 3u);

    // Kept are LISTENING TCP lines with a valid port and numeric pid, here 5173, 8080 and 135; the
    // established and UDP lines, the empty and 70000 ports, the word pid and the colonless address
    // are dropped, and brackets come off IPv6 addresses while the zone stays.
    auto list = ports::parse_netstat(netstat, names);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].address, "0.0.0.0");
    EXPECT_EQ(list[0].port, 5173);
    EXPECT_EQ(list[0].pid, 4242u);
    EXPECT_EQ(list[0].process, "node.exe");
    EXPECT_TRUE(list[0].commonDevServer);
    EXPECT_EQ(list[1].address, "::1");
    EXPECT_EQ(list[1].process, "new.exe");
    EXPECT_EQ(list[2].address, "fe80::1%4");
    // Pid 999 is absent from the tasklist names, so its process is the fallback text.
    EXPECT_EQ(list[2].process, "Unknown process");
    EXPECT_FALSE(list[2].commonDevServer);
    EXPECT_EQ(
        ports::write_ports_json({list[0]}),
        R"([{"address":"0.0.0.0","port":5173,"pid":4242,"process":"node.exe","commonDevServer":true}])");
}

TEST(Netstat, LocalisedOutputWithoutListeningIsEmpty) {
    const std::string netstat =
        "Aktive Verbindungen\r\n"
        "  TCP    0.0.0.0:135            0.0.0.0:0              ABHÖREN         1048\r\n"
        "  TCP    [::]:445               [::]:0                 ABH\xd6REN         4\r\n";
    // The state word here is a translation of LISTENING, in two encodings, and neither is taken as
    // listening.
    EXPECT_TRUE(ports::parse_netstat(netstat, {}).empty());
}

TEST(Netstat, SortsByPortAndCollapsesNeighbours) {
    auto mk = [](std::string addr, std::uint16_t port, std::uint32_t pid) {
        return ListeningPort{std::move(addr), port, pid, "p", false};
    };
    std::vector<ListeningPort> list = {mk("0.0.0.0", 8080, 10), mk("0.0.0.0", 22, 1),
                                       mk("127.0.0.1", 8080, 10), mk("::", 8080, 11),
                                       mk("::1", 8080, 10)};
    ports::sort_and_collapse(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].port, 22);
    EXPECT_EQ(list[1].address, "0.0.0.0");  // the first of the pair stays
    EXPECT_EQ(list[2].pid, 11u);
    EXPECT_EQ(list[3].address, "::1");  // not a neighbour of the first any more
}

TEST(Netstat, ExitStatusText) {
    EXPECT_EQ(ulvaro::text::exit_status_text(0), "exit code: 0");
    EXPECT_EQ(ulvaro::text::exit_status_text(128), "exit code: 128");
    // 128 prints in decimal but 0xC000013A in lowercase hex.
    EXPECT_EQ(ulvaro::text::exit_status_text(0xC000013A), "exit code: 0xc000013a");
    EXPECT_EQ(ports::kill_exit_text("taskkill", 128), "taskkill exited with exit code: 128");
}

TEST(Ports, ListsOwnListenersOnLoopback) {
    std::uint16_t p4 = 0, p6 = 0;
    int fd4 = listen_on(AF_INET, p4);
    ASSERT_GE(fd4, 0);
    // IPv6 may be unavailable; then fd6 is -1 and only the IPv4 entry is checked.
    int fd6 = listen_on(AF_INET6, p6);
    auto list = ports::list_ports();
    ASSERT_TRUE(list) << list.error();
    const ListeningPort* e4 = find(*list, p4, "127.0.0.1");
    ASSERT_NE(e4, nullptr);
    EXPECT_EQ(e4->pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(e4->process, own_name());
    if (fd6 >= 0) {
        const ListeningPort* e6 = find(*list, p6, "::1");
        ASSERT_NE(e6, nullptr);
        EXPECT_EQ(e6->pid, static_cast<std::uint32_t>(::getpid()));
        EXPECT_EQ(e6->process, own_name());
        ::close(fd6);
    }
    // The listing as a whole is in ascending port order.
    for (std::size_t i = 1; i < list->size(); ++i) EXPECT_LE((*list)[i - 1].port, (*list)[i].port);

    auto reply = call("ports_list", "{}");
    ASSERT_TRUE(reply);
    // The ports_list reply is JSON text that contains the same port.
    EXPECT_NE(reply->find("\"port\":" + std::to_string(p4) + ","), std::string::npos);
    ::close(fd4);
}

TEST(Ports, KillRefusesProtectedPids) {
    // Pids 0, 1, 4 and the test's own pid are all refused with one fixed message.
    for (std::uint32_t pid : {0u, 1u, 4u, static_cast<std::uint32_t>(::getpid())}) {
        auto r = call("port_kill", "{\"pid\":" + std::to_string(pid) + "}");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "refusing to terminate a protected process");
    }
    auto bad = call("port_kill", R"({"pid":-1})");
    ASSERT_FALSE(bad);
    // -1 does not fit the pid argument, so it fails while the arguments are parsed; only the
    // message's prefix is checked.
    EXPECT_EQ(bad.error().rfind("invalid args `pid` for command `port_kill`: ", 0), 0u);
}

namespace {

// The state letter of /proc/<pid>/stat ('T' while stopped), or 0 when gone.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto rp = stat.rfind(')');
    // The state follows the last ')' and a space, since the command name in parentheses may itself
    // hold spaces or ')'; a missing or short file gives 0.
    return rp == std::string::npos || rp + 2 >= stat.size() ? 0 : stat[rp + 2];
}

}  // namespace

TEST(Ports, KillRefusesTreesThatHoldTheCaller) {
    // outer -> middle -> caller: the caller asks to end each of its ancestors,
    // which each own a listening port (and no other process holds it).
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t outer = ::fork();
    ASSERT_GE(outer, 0);
    // Outer becomes its own group leader, so the group id the caller sees is outer's pid.
    if (outer == 0) {
        ::close(report[0]);
        ::setpgid(0, 0);  // keeps a stray group signal away from the test runner
        std::uint16_t port = 0;
        int outer_fd = listen_on(AF_INET, port);
        pid_t middle = ::fork();
        if (middle == 0) {
            ::close(outer_fd);
            int middle_fd = listen_on(AF_INET, port);
            pid_t caller = ::fork();
            if (caller == 0) {
                ::close(middle_fd);
                std::string out;
                // getppid is middle and getpgrp is outer, both ancestors that hold a listening
                // socket.
                for (pid_t target : {::getppid(), ::getpgrp()}) {
                    auto s = ports::kill_port_owner(static_cast<std::uint32_t>(target));
                    out += (s ? std::string("ok") : s.error()) + "\n";
                }
                (void)!::write(report[1], out.data(), out.size());
                ::_exit(0);
            }
            // Middle and outer pause forever, keeping their sockets open until the test kills the
            // group.
            for (;;) ::pause();
        }
        for (;;) ::pause();
    }
    ::close(report[1]);
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads until both result lines are in or 20 s pass; poll's 100 ms timeout keeps the deadline
    // checked while nothing arrives.
    while (std::chrono::steady_clock::now() < end && std::count(got.begin(), got.end(), '\n') < 2) {
        pollfd p{report[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(report[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    // Read before the kill: a 'T' here would mean the attempt left outer stopped.
    const char outer_state = process_state(outer);
    ::kill(-outer, SIGKILL);
    int st;
    ::waitpid(outer, &st, 0);
    // Each refusal shows as the kill tool exiting with status 1, reported back through the pipe.
    EXPECT_EQ(got,
              "kill exited with exit code: 1\n"
              "kill exited with exit code: 1\n")
        << "the caller did not report within 20 s: it froze its own tree";
    EXPECT_NE(outer_state, 'T');
}

TEST(Ports, KillRefusesWhatOwnsNoListeningPort) {
    // A pid just beyond the kernel's limit cannot exist.
    std::ifstream in("/proc/sys/kernel/pid_max");
    std::uint32_t max = 0;
    in >> max;
    // A child that only holds a connected socket and one that holds none.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::uint16_t port = 0;
    // The talker connects to this listener, so it holds a socket that is connected but not
    // listening.
    int server = listen_on(AF_INET, port);
    ASSERT_GE(server, 0);
    pid_t talker = ::fork();
    ASSERT_GE(talker, 0);
    if (talker == 0) {
        ::close(server);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        char ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 1 : 0;
        (void)!::write(pair[1], &ok, 1);
        for (;;) ::pause();
    }
    pid_t idle = ::fork();
    ASSERT_GE(idle, 0);
    if (idle == 0) {
        ::close(server);
        for (;;) ::pause();
    }
    char connected = 0;
    // Waits for the talker's connect so its socket is in place before port_kill looks.
    ASSERT_EQ(::read(pair[0], &connected, 1), 1);
    EXPECT_EQ(connected, 1);

    for (std::uint32_t pid :
         {static_cast<std::uint32_t>(talker), static_cast<std::uint32_t>(idle), max + 1}) {
        auto r = call("port_kill", "{\"pid\":" + std::to_string(pid) + "}");
        ASSERT_FALSE(r) << pid;
        // All three get the same refusal naming the pid.
        EXPECT_EQ(r.error(), "refusing to terminate process " + std::to_string(pid) +
                                 ": it owns no listening port");
    }
    // The refusals must leave both children running and not stopped; then they are killed and
    // reaped.
    for (pid_t pid : {talker, idle}) {
        EXPECT_NE(process_state(pid), 0) << pid << " was ended";
        EXPECT_NE(process_state(pid), 'T') << pid << " was left frozen";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(server);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(Ports, KillEndsAListeningChild) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::uint16_t port = 0;
        // The child sends its port through the pipe even on failure, where port 0 tells the parent
        // and the child exits.
        int fd = listen_on(AF_INET, port);
        (void)!::write(ready[1], &port, sizeof port);
        if (fd >= 0)
            for (;;) ::pause();
        ::_exit(1);
    }
    ::close(ready[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ready[0]);
    ASSERT_NE(port, 0);

    auto list = ports::list_ports();
    ASSERT_TRUE(list);
    const ListeningPort* e = find(*list, port, "127.0.0.1");
    ASSERT_NE(e, nullptr);
    // The listing must tie the port to the child before port_kill is asked to end it.
    EXPECT_EQ(e->pid, static_cast<std::uint32_t>(child));

    auto r = call("port_kill", "{\"pid\":" + std::to_string(child) + "}");
    ASSERT_TRUE(r) << r.error();
    // Success replies with the JSON text null.
    EXPECT_EQ(*r, "null");
    EXPECT_TRUE(eventually([&] {
        int st;
        ::waitpid(child, &st, WNOHANG);
        return ::kill(child, 0) != 0;
    }));
    auto after = ports::list_ports();
    ASSERT_TRUE(after);
    // Once the child is gone its port is no longer listed.
    EXPECT_EQ(find(*after, port, "127.0.0.1"), nullptr);
}

TEST(Ports, OpenChecksThePort) {
    auto zero = call("port_open", R"({"port":0})");
    ASSERT_FALSE(zero);
    // Port 0 parses but is refused by the command; 70000 is out of range for a port and fails at
    // argument parsing instead.
    EXPECT_EQ(zero.error(), "port must be non-zero");
    auto big = call("port_open", R"({"port":70000})");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().rfind("invalid args `port` for command `port_open`: ", 0), 0u);
    auto ok = call("port_open", R"({"port":3000})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "null");
}
