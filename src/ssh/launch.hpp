#pragma once
// Launch profiles for saved hosts: plain, reconnecting and port-forwarding.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/profile.hpp"
#include "core/result.hpp"
#include "ssh/host_store.hpp"

namespace ulvaro::ssh {

inline constexpr const char* kReconnectPrompt =
    "Connection closed. Press Enter to reconnect or type q to stop";

// Refuses host values that ssh or sftp would read as an option.
Status check_option_safe(const SshHost& h);

// "-p" port, ["-i" file], ["-J" jump], the known-hosts options, "--",
// user@host.
std::vector<std::string> launch_args(const SshHost& h, const std::vector<std::string>& known_hosts);
config::Profile launch_profile(const SshHost& h, const std::vector<std::string>& known_hosts);

// The Windows PowerShell loop around ssh.exe with these arguments.
std::string powershell_reconnect_script(const std::vector<std::string>& args);
config::Profile reconnect_profile(const config::Profile& launch);

// Records the launch (last_connected and a log row) and answers the profile,
// whose ssh checks the host against the app's known_hosts file as well.
Result<config::Profile> launch_ssh(std::int64_t id, SshDb& db,
                                   const std::filesystem::path& known_hosts_file);

Result<config::Profile> forward_launch(std::int64_t id, const std::string& kind,
                                       std::uint16_t listen_port,
                                       const std::optional<std::string>& target_host,
                                       std::optional<std::uint16_t> target_port, SshDb& db,
                                       const std::filesystem::path& known_hosts_file);

}  // namespace ulvaro::ssh
