/*
 * Builds the app's own known_hosts file and the ssh options that point at it. key_fingerprint
 * turns a "<type> <Base64 blob>" key into ssh's "SHA256:" form, scanned_key uses it to pick the
 * ssh-keyscan line matching an accepted fingerprint, and write_known_hosts joins ssh_host_keys
 * with ssh_host_key_lines. Only rows whose stored key still hashes to the stored fingerprint are
 * written. known_hosts_options quotes the file path so that ssh's option reader reads it back as
 * written.
 */
#include "ssh/known_hosts_file.hpp"

#include "core/digest.hpp"
#include "core/text_util.hpp"
#include "platform/files.hpp"
#include "ssh/host_keys.hpp"

namespace ulvaro::ssh {

std::filesystem::path app_known_hosts_file(const std::filesystem::path& data_dir) {
    return data_dir / "known_hosts";
}

std::string known_hosts_name(std::string_view host, std::uint16_t port) {
    // For example, host "db" on port 2222 gives "[db]:2222", while "db" on port 22 stays "db".
    if (port == 22) return std::string(host);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

Result<std::vector<std::string>> known_hosts_options(const std::filesystem::path& file) {
    const std::string path = file.string();
    // Bytes are read unsigned, so UTF-8 bytes of 0x80 and above pass; only C0 controls and DEL are
    // refused.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return fail("the data folder's path holds a control character, which ssh cannot read");
    // ssh expands "${NAME}" in this option and has no escape for it.
    if (path.find("${") != std::string::npos)
        return fail("the data folder's path holds \"${\", which ssh would expand");
    std::string escaped;
    for (char c : path) {
        // For example, "/data/50%" becomes "/data/50%%" before quoting; the "${" check comes first
        // because doubling "%" does nothing for it.
        if (c == '%') escaped += '%';  // "%%" is a literal "%" among ssh's tokens
        escaped += c;
    }
    // The user's two default files are listed after the app file, so that ssh still checks them
    // even though the option replaces its default list.
    return std::vector<std::string>{"-o", "UserKnownHostsFile=" + text::backslash_quote(escaped) +
                                              " ~/.ssh/known_hosts ~/.ssh/known_hosts2"};
}

namespace {

// An empty type is refused. Accepted examples are "ssh-ed25519" and "ecdsa-sha2-nistp256"; a type
// holding "_" or "/" is refused.
bool is_key_type(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '@' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> key_fingerprint(std::string_view key) {
    auto parts = text::split_whitespace(key);
    // There must be exactly two words, so a key that carries a trailing comment gives nullopt.
    if (parts.size() != 2 || !is_key_type(parts[0])) return std::nullopt;
    auto blob = digest::base64_decode(parts[1]);
    if (!blob) return std::nullopt;
    std::string b64 = digest::sha256_base64(*blob);
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    return "SHA256:" + b64;
}

std::optional<std::string> scanned_key(std::string_view scan, std::string_view fingerprint) {
    // "<host> <type> <blob>" per line; comments start with "#".
    for (auto line : text::split_lines(scan)) {
        if (line.starts_with('#')) continue;
        auto parts = text::split_whitespace(line);
        // Lines with fewer than three fields cannot hold a host, a type and a blob.
        if (parts.size() < 3) continue;
        // Any fields after the blob are dropped, and the parts are rejoined with one space. The
        // first line whose fingerprint matches wins.
        std::string key = std::string(parts[1]) + " " + std::string(parts[2]);
        if (key_fingerprint(key) == fingerprint) return key;
    }
    return std::nullopt;
}

const std::string_view kHostKeyLinesSchema =
    "CREATE TABLE IF NOT EXISTS ssh_host_key_lines (host TEXT NOT NULL, port INTEGER NOT NULL, "
    "fingerprint TEXT NOT NULL, key TEXT NOT NULL, PRIMARY KEY(host, port))";

Status ensure_host_key_lines(db::Connection& conn) {
    // IF NOT EXISTS makes this safe to run before every use.
    return conn.exec(kHostKeyLinesSchema);
}

Status write_known_hosts(db::Connection& conn, const std::filesystem::path& file) {
    // The join below needs the table, which a new database lacks until this runs.
    if (auto s = ensure_host_key_lines(conn); !s) return s;
    auto st = conn.prepare(
        "SELECT k.host,k.port,k.fingerprint,l.key FROM ssh_host_keys k JOIN ssh_host_key_lines l "
        "ON l.host=k.host AND l.port=k.port AND l.fingerprint=k.fingerprint ORDER BY "
        "k.host,k.port");
    if (!st) return fail(st.error());
    std::string text = "# Host keys accepted in Ulvaro; rewritten whenever they change.\n";
    for (;;) {
        auto row = st->step();
        // A step error returns before replace_file, so the file on disk stays as it was.
        if (!row) return fail(row.error());
        if (!*row) break;
        const std::string host = st->column_text(0);
        const std::int64_t port = st->column_int64(1);
        const std::string key = st->column_text(3);
        // A host ssh would read as a pattern or a list, or a key that is not
        // the accepted one, never reaches the file.
        if (host.empty() || !check_probe_host(host) || port < 1 || port > 65535) continue;
        if (key_fingerprint(key) != st->column_text(2)) continue;
        text += known_hosts_name(host, static_cast<std::uint16_t>(port)) + " " + key + "\n";
    }
    return platform::replace_file(file, text);
}

}  // namespace ulvaro::ssh
