#pragma once
// Shared pieces of the SSH tests: a host store on a fresh data.db, calls
// through the dispatcher, and one sshd for the whole program.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatch.hpp"
#include "db/open.hpp"
#include "json/parse.hpp"
#include "ssh/host_store.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::test {

struct HostStore {
    TempDir dir;
    cmd::AppHandle app;
    ssh::SshDb* db = nullptr;
    // The commands' data folder (app_data_dir()) is this store's own while it
    // lives, its path holding a blank as a user's may.
    std::optional<std::string> old_data_home;

    HostStore() {
        auto conn = db::open_with_schema((dir / "data.db").string(), ssh::kSshSchema);
        if (!conn) throw std::runtime_error(conn.error());
        auto state = std::make_shared<ssh::SshDb>(std::move(*conn));
        db = state.get();
        app.states.manage(state);
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_data_home = old;
        setenv("XDG_DATA_HOME", (dir / "data home").c_str(), 1);
        std::filesystem::create_directories(data_dir());
    }
    ~HostStore() {
        if (old_data_home)
            setenv("XDG_DATA_HOME", old_data_home->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    HostStore(const HostStore&) = delete;
    HostStore& operator=(const HostStore&) = delete;
    std::filesystem::path data_dir() const { return dir / "data home" / "Ulvaro"; }

    cmd::Reply call(const std::string& name, const std::string& args = "{}") {
        cmd::Call c;
        c.name = name;
        c.body = json::parse(args).value();
        c.app = &app;
        auto r = cmd::dispatch_command(c);
        if (!r) return fail("Command " + name + " not found");
        return *r;
    }

    // Adds a host from its JSON object text; its id.
    std::int64_t add(const std::string& host_json) {
        auto r = call("ssh_host_add", "{\"host\":" + host_json + "}");
        if (!r) throw std::runtime_error(r.error());
        return std::stoll(*r);
    }

    // Probes the host and accepts its key as the user does in the SSH
    // manager; the fingerprint.
    std::string accept_host_key(const std::string& host, int port) {
        const std::string where = "{\"host\":\"" + host + "\",\"port\":" + std::to_string(port);
        auto fp = call("ssh_probe_fingerprint", where + "}");
        if (!fp) throw std::runtime_error(fp.error());
        auto ok =
            call("ssh_verify_fingerprint", where + ",\"fingerprint\":" + *fp + ",\"accept\":true}");
        if (!ok) throw std::runtime_error(ok.error());
        return json::parse(*fp).value().text;
    }

    // Runs SQL on the store's connection; the first column of the first row.
    std::string scalar(const std::string& sql) {
        auto g = db->conn().lock();
        auto st = (*g)->prepare(sql);
        if (!st) return "error: " + st.error();
        auto row = st->step();
        if (!row || !*row) return "";
        return st->is_null(0) ? "NULL" : st->column_text(0);
    }
};

// The error text of a reply, or "ok: <value>" when it succeeded.
template <class T>
std::string err(const Result<T>& r) {
    if (r) {
        if constexpr (std::is_same_v<T, std::string>)
            return "ok: " + *r;
        else
            return "ok";
    }
    return r.error();
}
inline std::string err(const Status& r) {
    return r ? "ok" : r.error();
}

// A minimal valid host object; extra members are appended as written.
inline std::string host_json(const std::string& name, const std::string& extra = "") {
    return "{\"name\":\"" + name +
           "\",\"host\":\"127.0.0.1\",\"port\":22,\"user\":\"u\",\"group\":\"\",\"tags\":[],"
           "\"authMethod\":\"agent\",\"favourite\":false" +
           (extra.empty() ? "" : "," + extra) + "}";
}

// One server for the whole program, started on first use.
inline Sshd& shared_sshd() {
    static Sshd server;
    return server;
}

}  // namespace ulvaro::test

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace ulvaro::test {

// A program on a fresh pty, read by polling with a generous deadline.
class PtyProgram {
public:
    PtyProgram(const std::string& program, const std::vector<std::string>& args) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~PtyProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    void write(const std::string& s) { (void)::write(fd_, s.data(), s.size()); }
    // Reads until `needle` has appeared after everything consumed so far.
    bool wait_for(const std::string& needle,
                  std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto at = seen_.find(needle, consumed_);
            if (at != std::string::npos) {
                consumed_ = at + needle.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n <= 0) return seen_.find(needle, consumed_) != std::string::npos;
                seen_.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    const std::string& output() const { return seen_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string seen_;
    std::size_t consumed_ = 0;
};

}  // namespace ulvaro::test
