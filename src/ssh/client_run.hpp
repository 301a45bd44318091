#pragma once
// Runs of the OpenSSH client programs for a command. Every run is bounded:
// the clients give up on a host that does not answer, and a run that still
// does not end within its limit is killed and fails with a clear text.
#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/process.hpp"

namespace ulvaro::ssh {

// How long a connection, its handshake included, may take.
inline constexpr std::chrono::seconds kConnectTimeout{10};
// Whole runs: a listing, rename or removal; a file transfer; a key scan or
// fingerprint calculation.
inline constexpr std::chrono::seconds kSftpTimeLimit{60};
inline constexpr std::chrono::seconds kSftpTransferTimeLimit{3600};
inline constexpr std::chrono::seconds kHostKeyTimeLimit{30};

// "-o" options for ssh and sftp: the connect timeout, and keep-alives that
// end a session whose server has gone silent.
std::vector<std::string> ssh_timeout_options();

// Runs the program to completion within the limit. Fails with the system's
// text when it cannot start, and with "<name> did not finish within <n>
// seconds" when it is ended by the limit (name: the program without ".exe").
Result<platform::ProcessOutput> run_ssh_program(const std::string& program,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit);

std::string time_limit_text(const std::string& program, std::chrono::milliseconds limit);
// "1 second", "60 seconds": whole seconds, rounded up.
std::string seconds_text(std::chrono::milliseconds d);

}  // namespace ulvaro::ssh
