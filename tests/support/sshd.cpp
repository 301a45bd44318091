/*
 * Runs a throwaway OpenSSH server on loopback for tests. The constructor makes host keys and a
 * client key in a temporary folder, authorizes the client key and starts sshd on a free port. It
 * then writes known_hosts, a client configuration and ssh/sftp wrapper scripts. start forks sshd
 * in the foreground and waits until its log says it is listening and a connect succeeds; stop
 * signals and reaps it. The free functions probe ports and run shell commands.
 */
#include "support/sshd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ulvaro::test {

// Binds port 0 on loopback so the kernel picks a free port, reads that port back and closes the
// socket. Another process may take the port before it is used, which start handles by retrying.
int free_local_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(a.sin_port);
}

// popen runs the line through the shell and captures standard output only; stderr passes through
// unless the command redirects it. status is the exit code, or -1 when popen failed or the shell
// ended by a signal.
ShellResult run_shell(const std::string& command_line) {
    ShellResult r;
    FILE* p = popen(command_line.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

namespace {
bool port_open(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Looks for sshd's own "Server listening" line for this port in the current attempt's log.
bool listening(const std::filesystem::path& log, int port) {
    std::error_code ec;
    if (!std::filesystem::exists(log, ec)) return false;
    return read_file(log).find("Server listening on 127.0.0.1 port " + std::to_string(port) + ".") !=
           std::string::npos;
}

// Stderr is merged into the output, so the thrown message carries the tool's complaint.
void must(const std::string& cmd) {
    auto r = run_shell(cmd + " 2>&1");
    if (r.status != 0) throw std::runtime_error("failed: " + cmd + "\n" + r.out);
}
}  // namespace

// Starts sshd on `port`, or on a free one when it is 0 (retried, since
// another process may take the port between the probe and the bind).
void Sshd::start(int port) {
    const auto d = dir_.path().string();
    std::string host_keys;
    // One HostKey line per type, in key_types_ order.
    for (std::size_t i = 0; i < key_types_.size(); ++i)
        host_keys += "HostKey " + host_key(i).string() + "\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The same port again: give the previous server's socket a moment to go.
        if (port != 0 && attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A fixed port, as passed by rotate_host_key, is reused on every attempt, while port 0
        // probes a new port each time.
        port_ = port != 0 ? port : free_local_port();
        write_file(dir_ / "sshd_config",
                   "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\n" + host_keys +
                       "AuthorizedKeysFile " + d +
                       "/authorized_keys\n"
                       "PidFile " +
                       d +
                       "/sshd.pid\n"
                       "UsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                       "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                       "MaxStartups 100\nSubsystem sftp internal-sftp\n");
        // Each attempt's own log: its "listening" line tells that this server,
        // not another process that took the port, is the one that answers.
        std::filesystem::remove(dir_ / "sshd.log");
        pid_ = fork();
        if (pid_ == 0) {
            std::string cfg = d + "/sshd_config", log = d + "/sshd.log";
            // -D keeps it our child so it can be stopped by its own pid.
            execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", cfg.c_str(), "-E", log.c_str(),
                  nullptr);
            // _exit with 127 when exec fails, so the forked copy runs none of the parent's
            // destructors or exit handlers; the parent then sees a dead child.
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool up = false, dead = false;
        // Counts as up only when both the log line and a connect succeed. A child that can be
        // reaped has died, and the next attempt begins.
        while (std::chrono::steady_clock::now() < deadline) {
            if (listening(dir_ / "sshd.log", port_) && port_open(port_)) {
                up = true;
                break;
            }
            int st;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                dead = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (up) break;
        // A server that did not come up within 20 s is terminated and reaped before the next try.
        if (!dead) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // pid_ is -1 only after all five attempts failed; the last attempt's log goes into the
    // message.
    if (pid_ < 0) throw std::runtime_error("sshd did not start: " + read_file(dir_ / "sshd.log"));
}

void Sshd::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// The first type's key is plain host_key, which host_key_pub() names; the others get a suffix, so
// {"ed25519", "rsa"} gives host_key and host_key_rsa.
std::filesystem::path Sshd::host_key(std::size_t i) const {
    return i == 0 ? dir_ / "host_key" : dir_ / ("host_key_" + key_types_[i]);
}

// The first key of a matching type is returned.
std::filesystem::path Sshd::host_key_pub(const std::string& type) const {
    for (std::size_t i = 0; i < key_types_.size(); ++i)
        if (key_types_[i] == type) return host_key(i).string() + ".pub";
    throw std::runtime_error("no host key of type " + type);
}

void Sshd::write_known_hosts() const {
    std::string text;
    for (std::size_t i = 0; i < key_types_.size(); ++i)
        text +=
            "[127.0.0.1]:" + std::to_string(port_) + " " + read_file(host_key(i).string() + ".pub");
    write_file(known_hosts(), text);
}

// Only the first host key is replaced, and the others are kept. The server is stopped before its
// files change, and the old files are removed so that ssh-keygen does not ask before overwriting.
// known_hosts is rewritten after the restart.
void Sshd::rotate_host_key() {
    stop();
    const auto d = dir_.path().string();
    std::filesystem::remove(dir_ / "host_key");
    std::filesystem::remove(host_key_pub());
    must("ssh-keygen -q -t " + key_types_[0] + " -N '' -f '" + d + "/host_key'");
    start(port_);
    write_known_hosts();
}

Sshd::Sshd(std::vector<std::string> host_key_types) : key_types_(std::move(host_key_types)) {
    if (key_types_.empty()) throw std::runtime_error("an sshd needs a host key");
    const passwd* pw = getpwuid(getuid());
    // Falls back to "root" when the uid has no passwd entry.
    user_ = pw ? pw->pw_name : "root";
    const auto d = dir_.path().string();
    // create_directories throws when /run/sshd cannot be made, which ends the constructor.
    std::filesystem::create_directories("/run/sshd");
    for (std::size_t i = 0; i < key_types_.size(); ++i)
        must("ssh-keygen -q -t " + key_types_[i] + " -N '' -f '" + host_key(i).string() + "'");
    must("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/client_key'");
    must("cp '" + d + "/client_key.pub' '" + d + "/authorized_keys'");
    start(0);
    write_known_hosts();
    write_file(client_config(),
               "Host *\n"
               "    IdentityFile " +
                   d +
                   "/client_key\n"
                   "    IdentitiesOnly yes\n"
                   "    BatchMode yes\n"
                   "    UserKnownHostsFile " +
                   d +
                   "/known_hosts\n"
                   "    GlobalKnownHostsFile /dev/null\n"
                   "    StrictHostKeyChecking yes\n"
                   "    LogLevel ERROR\n");
    std::filesystem::create_directories(bin_dir());
    // Each wrapper execs the real client with -F client_config(), so code that runs ssh or sftp by
    // name reaches this server with the test key; owner_all makes them executable for the owner
    // only.
    for (const char* tool : {"ssh", "sftp"}) {
        auto p = bin_dir() / tool;
        write_file(p, std::string("#!/bin/sh\nexec /usr/bin/") + tool + " -F '" +
                          client_config().string() + "' \"$@\"\n");
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    }
}

// Does nothing when bin_dir() already leads PATH, so repeated calls do not stack; an unset PATH is
// taken as /usr/bin:/bin.
void Sshd::use_clients_on_path() const {
    std::string bin = bin_dir().string();
    const char* old = std::getenv("PATH");
    std::string path = old ? old : "/usr/bin:/bin";
    if (path.rfind(bin + ":", 0) == 0) return;
    setenv("PATH", (bin + ":" + path).c_str(), 1);
}

// Stops the server before dir_ and its files are destroyed.
Sshd::~Sshd() {
    stop();
}

std::vector<std::string> Sshd::client_options() const {
    return {"-F", client_config().string()};
}

}  // namespace ulvaro::test
