#pragma once
// The app's own known-hosts file: the host keys the user accepted in the app,
// in OpenSSH's format, so that every ssh and sftp the app starts checks the
// host against what was accepted here (and against the user's own files,
// which the app never writes).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace ulvaro::ssh {

std::filesystem::path app_known_hosts_file(const std::filesystem::path& data_dir);

// How ssh names a host there: the host alone on port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, std::uint16_t port);

// "-o", "UserKnownHostsFile=<file> ~/.ssh/known_hosts ~/.ssh/known_hosts2",
// the file quoted as ssh's option reader takes it back (blanks, quotes,
// backslashes and "%" included). A path ssh would read otherwise (one holding
// "${", which it expands, or a control character) is refused.
Result<std::vector<std::string>> known_hosts_options(const std::filesystem::path& file);

// "SHA256:<unpadded Base64>" of a key written "<type> <Base64 blob>".
std::optional<std::string> key_fingerprint(std::string_view key);
// From ssh-keyscan's output, the key ("<type> <Base64 blob>") whose
// fingerprint is `fingerprint`.
std::optional<std::string> scanned_key(std::string_view scan, std::string_view fingerprint);

// The table of the whole keys behind accepted fingerprints, beside
// ssh_host_keys; made on first use (the table keeps each key with the
// fingerprint it was accepted as, so a key is never paired with another
// fingerprint).
extern const std::string_view kHostKeyLinesSchema;
Status ensure_host_key_lines(db::Connection& conn);

// Writes the file afresh (temporary file and rename) from the accepted keys
// whose fingerprint is the one accepted for their host and port.
Status write_known_hosts(db::Connection& conn, const std::filesystem::path& file);

}  // namespace ulvaro::ssh
