#pragma once
// Saved hosts from and to OpenSSH client configuration text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ssh/host_store.hpp"

namespace ulvaro::ssh {

struct SshConfigEntry {
    std::string name;
    std::string host_name;
    std::string user;
    std::uint16_t port = 22;
    std::optional<std::string> identity_file;
    std::optional<std::string> proxy_jump;
};

// The Host blocks with a name, in file order.
std::vector<SshConfigEntry> parse_ssh_config(std::string_view text);
SshHost entry_to_host(const SshConfigEntry& e);
std::string export_ssh_config(const std::vector<SshHost>& hosts);

// Reads <home>/.ssh/config and adds its hosts; the number added.
Result<std::int64_t> import_ssh_config(SshDb& db);

}  // namespace ulvaro::ssh
