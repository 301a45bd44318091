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
    // Why the block is not taken whatever else it says (a port ssh refuses);
    // empty when it may be.
    std::string refused;
};

// The words of a value as ssh reads them: split at white space, quotes
// (double or single) and backslash escapes removed, ended by a "#" where a
// word would start. None when a quote is left open.
std::optional<std::vector<std::string>> split_config_words(std::string_view value);
// A value as ssh reads it back: double-quoted when it holds white space, a
// quote, a backslash or "#", or begins with "=".
std::string quote_config_value(std::string_view value);
// The Host blocks with a name, in file order.
std::vector<SshConfigEntry> parse_ssh_config(std::string_view text);
SshHost entry_to_host(const SshConfigEntry& e);
std::string export_ssh_config(const std::vector<SshHost>& hosts);

// Reads <home>/.ssh/config and adds its hosts; the number added.
Result<std::int64_t> import_ssh_config(SshDb& db);

}  // namespace ulvaro::ssh
