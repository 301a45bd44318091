// Hosts and clients that hang: every run ends within its limit, SFTP batches
// wait for each other no longer than that, and nothing else waits at all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common.hpp"
#include "json/write.hpp"
#include "ssh/client_run.hpp"
#include "ssh/sftp.hpp"
#include "support/headless.hpp"
#include "support/processes.hpp"

namespace {

using namespace ulvaro;
using namespace std::chrono_literals;

template <class F>
bool eventually(F&& cond, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return cond();
}

// An sftp on PATH that starts a helper and then never ends; each run writes
// the helper's pid to a file of its own in `dir`.
class HangingSftp {
public:
    HangingSftp() {
        const auto script = dir_ / "sftp";
        test::write_file(script, "#!/bin/sh\nsleep 600 & echo $! > \"" + dir_.path().string() +
                                     "/pid.$$\"\nwait\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    ~HangingSftp() { setenv("PATH", old_path_.c_str(), 1); }
    std::vector<pid_t> helpers() const {
        std::vector<pid_t> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            if (e.path().filename().string().starts_with("pid.")) {
                std::string text = test::read_file(e.path());
                if (!text.empty()) out.push_back(static_cast<pid_t>(std::stol(text)));
            }
        return out;
    }

private:
    test::TempDir dir_;
    std::string old_path_;
};

ssh::SshHost some_host() {
    ssh::SshHost h;
    h.host = "127.0.0.1";
    h.user = "me";
    h.port = 22;
    return h;
}

TEST(SshTimeLimit, AHangingSftpIsEndedWithItsHelpersAndHoldsOthersUpNoLonger) {
    HangingSftp sftp;
    test::TempDir data;
    // The first batch hangs until its limit; the second waits for it no
    // longer than its own, shorter limit.
    auto first = std::async(std::launch::async, [&] {
        return ssh::run_sftp_batch(some_host(), "ls --", data.path(), 3s);
    });
    ASSERT_TRUE(eventually([&] { return sftp.helpers().size() == 1; }))
        << "the first batch did not start";
    auto second = ssh::run_sftp_batch(some_host(), "ls --", data.path(), 1s);
    EXPECT_EQ(test::err(second),
              "timed out after 1 second waiting for another SFTP operation to finish");
    EXPECT_EQ(first.wait_for(30s), std::future_status::ready) << "the time limit did not hold";
    EXPECT_EQ(test::err(first.get()), "sftp did not finish within 3 seconds");
    EXPECT_TRUE(eventually([&] { return test::process_ended(sftp.helpers().at(0)); }));
    EXPECT_TRUE(std::filesystem::is_empty(data.path())) << "the batch file was left behind";
    // The lock is free again.
    auto third = ssh::run_sftp_batch(some_host(), "ls --", data.path(), 1s);
    EXPECT_EQ(test::err(third), "sftp did not finish within 1 second");
}

// Accepts connections (the kernel does, for the backlog) and never says a word.
class SilentHost {
public:
    SilentHost() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 128) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(a.sin_port);
    }
    ~SilentHost() { close(); }
    // Waiting connections are reset, new ones refused.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(SshTimeLimit, CallsToAHostThatNeverSpeaksEndAndStarveNothing) {
    test::TempDir home;
    SilentHost silent;
    // HOME: the clients must not read this machine's own ~/.ssh.
    test::HeadlessShell app(home.path(), {{"NO_COLOR", "1"}, {"HOME", home.path().string()}});
    auto id = app.call(
        "ssh_host_add",
        R"({"host":{"name":"silent","host":"127.0.0.1","port":)" + std::to_string(silent.port()) +
            R"(,"user":"me","group":"","tags":[],"authMethod":"agent","favourite":false}})");
    ASSERT_TRUE(id) << id.error();
    const std::string list = "{\"id\":" + *id + ",\"path\":\"/\"}";
    std::vector<long long> stuck;
    for (int i = 0; i < 20; ++i) stuck.push_back(app.send("sftp_list", list));
    const long long probe =
        app.send("ssh_probe_fingerprint",
                 "{\"host\":\"127.0.0.1\",\"port\":" + std::to_string(silent.port()) + "}");

    // Everything else answers meanwhile.
    for (const char* cmd : {"get_config", "history_export", "ssh_hosts_list", "themes_list"})
        EXPECT_TRUE(app.call(cmd, "{}", 10s)) << cmd << " waited behind the stuck host";

    // The clients give up on the silent host by themselves.
    auto first = app.reply(stuck.front(), 60s);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find("Connection timed out during banner exchange"), std::string::npos)
        << first.error();
    EXPECT_EQ(test::err(app.reply(probe, 60s)), "could not retrieve the SSH host key");

    // Gone: the calls still waiting end at once.
    silent.close();
    for (std::size_t i = 1; i < stuck.size(); ++i) {
        auto r = app.reply(stuck[i], 60s);
        EXPECT_FALSE(r);
        EXPECT_NE(r.error(), "no reply");
    }
}

}  // namespace

namespace {

// The SFTP batch files in the data folder at this moment.
std::vector<std::string> batch_files(const std::filesystem::path& data_dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(data_dir, ec))
        if (e.path().filename().string().starts_with("sftp-batch-"))
            out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

TEST(SshTimeLimit, CallsQueuedForAMuteHostHoldNoWorkerThatProgramsNeed) {
    test::TempDir home, repo;
    SilentHost mute, other;
    test::HeadlessShell app(home.path(), {{"NO_COLOR", "1"}, {"HOME", home.path().string()}});
    auto add = [&](const char* name, int port) {
        auto id =
            app.call("ssh_host_add", R"({"host":{"name":")" + std::string(name) +
                                         R"(","host":"127.0.0.1","port":)" + std::to_string(port) +
                                         R"(,"user":"me","group":"","tags":[],)"
                                         R"("authMethod":"agent","favourite":false}})");
        EXPECT_TRUE(id) << id.error();
        return id.value_or("0");
    };
    const std::string stuck_list = "{\"id\":" + add("mute", mute.port()) + ",\"path\":\"/\"}";
    const std::string other_list = "{\"id\":" + add("other", other.port()) + ",\"path\":\"/\"}";
    ASSERT_EQ(test::run_shell("git init -q '" + repo.path().string() + "' 2>&1").status, 0);

    // More calls than the program pool has workers.
    std::vector<long long> stuck;
    for (int i = 0; i < 70; ++i) stuck.push_back(app.send("sftp_list", stuck_list));
    const long long beside = app.send("sftp_list", other_list);

    // Programs answer meanwhile, well before the first listing gives up.
    const std::string cwd = "{\"cwd\":" + json::quote(repo.path().string()) + "}";
    const std::pair<const char*, std::string> quick[] = {
        {"ports_list", "{}"}, {"get_repo_context", cwd}, {"ai_detect", cwd}};
    for (const auto& [cmd, args] : quick) {
        const auto start = std::chrono::steady_clock::now();
        auto r = app.call(cmd, args, 20s);
        EXPECT_TRUE(r) << cmd << ": " << r.error();
        std::cout << cmd << " answered in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count()
                  << " ms\n";
    }
    EXPECT_FALSE(app.answered(stuck.back())) << "the listings did not wait for each other";

    // One batch of each host at a time, each in a file of its own.
    const auto data_dir = home.path() / "Ulvaro";
    EXPECT_TRUE(eventually([&] { return batch_files(data_dir).size() == 2; }))
        << batch_files(data_dir).size() << " batch files";

    // Gone: the calls still waiting end, each with an answer.
    mute.close();
    other.close();
    for (long long call : stuck) EXPECT_NE(test::err(app.reply(call, 90s)), "no reply");
    EXPECT_NE(test::err(app.reply(beside, 90s)), "no reply");
    EXPECT_TRUE(eventually([&] { return batch_files(data_dir).empty(); }))
        << "a batch file was left behind";
}
