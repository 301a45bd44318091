#pragma once
// A real OpenSSH server on 127.0.0.1 for one test program: a fresh host key,
// a client key it accepts, a free port, the sftp subsystem. Clients must run
// with client_options() so the machine's own ~/.ssh is never read or written.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace ulvaro::test {

class Sshd {
public:
    // Starts the server with one host key of each type (the first is
    // host_key_pub()); throws std::runtime_error when it cannot.
    explicit Sshd(std::vector<std::string> host_key_types = {"ed25519"});
    ~Sshd();
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

    int port() const { return port_; }
    std::string user() const { return user_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path host_key_pub() const { return dir_ / "host_key.pub"; }
    // The public host key of that type.
    std::filesystem::path host_key_pub(const std::string& type) const;
    std::filesystem::path client_key() const { return dir_ / "client_key"; }
    std::filesystem::path known_hosts() const { return dir_ / "known_hosts"; }
    // A client configuration for this server: the test key, batch mode, a
    // known-hosts file of its own that already holds the host key.
    std::filesystem::path client_config() const { return dir_ / "client_config"; }
    // "-F", client_config()
    std::vector<std::string> client_options() const;
    // A folder with `ssh` and `sftp` that run the real clients with
    // client_config(); put it first on PATH for code that runs them by name.
    std::filesystem::path bin_dir() const { return dir_ / "bin"; }
    // Prepends bin_dir() to this process's PATH (once).
    void use_clients_on_path() const;
    // Restarts the server on the same port with a new host key, as a rebuilt
    // server would come back; known_hosts() follows it.
    void rotate_host_key();

private:
    void start(int port);
    void stop();
    void write_known_hosts() const;

    std::filesystem::path host_key(std::size_t i) const;

    TempDir dir_;
    std::vector<std::string> key_types_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string user_;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int free_local_port();

// Runs a shell command line; its exit status and standard output.
struct ShellResult {
    int status = -1;
    std::string out;
};
ShellResult run_shell(const std::string& command_line);

}  // namespace ulvaro::test
