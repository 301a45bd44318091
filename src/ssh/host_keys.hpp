#pragma once
// Host-key fingerprints (probe, verify, the accepted list) and latency.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ssh/host_store.hpp"

namespace ulvaro::ssh {

struct KnownHost {
    std::string host;
    std::uint16_t port = 0;
    std::string fingerprint;
};

Status check_probe_host(const std::string& host);
// From ssh-keygen's fingerprint listing, the fingerprint of the key chosen by
// a fixed preference: ed25519, then ecdsa, then rsa, then the first other one
// listed. None when no line holds a fingerprint.
std::optional<std::string> preferred_fingerprint(std::string_view listing);
// The SHA256 fingerprint of the host's preferred key. The key text goes
// through a temporary file of this probe's own in `dir`.
Result<std::string> probe_fingerprint(const std::string& host, std::uint16_t port,
                                      const std::filesystem::path& dir);

// "first-connect", "verified" or "changed", as it was before any storing.
// An accepted key whose whole text the host's latest probe found goes into
// the app's known_hosts file too.
Result<std::string> check_host_key(const std::string& host, std::uint16_t port,
                                   const std::string& fingerprint, bool accept, SshDb& db,
                                   const std::filesystem::path& known_hosts);
Result<std::vector<KnownHost>> list_known_hosts(SshDb& db);
// Forgets the key here and in the app's known_hosts file.
Status delete_known_host(const std::string& host, std::uint16_t port, SshDb& db,
                         const std::filesystem::path& known_hosts);

// Connect time in milliseconds, stored in the host's latency_ms.
Result<std::int64_t> check_latency(std::int64_t id, SshDb& db);

}  // namespace ulvaro::ssh
