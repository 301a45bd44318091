#pragma once
// Saved SSH hosts, their accepted host keys and their launch log, on the SSH
// connection to the shared database file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/mutex.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "json/value.hpp"

namespace ulvaro::ssh {

// Run once on the SSH connection at start-up (sets user_version 1).
extern const std::string_view kSshSchema;

// The shared state object: one connection behind a poisoning mutex.
class SshDb {
public:
    explicit SshDb(db::Connection conn) : conn_(std::move(conn)) {}
    Mutex<db::Connection>& conn() { return conn_; }

private:
    Mutex<db::Connection> conn_;
};

struct SshHost {
    std::optional<std::int64_t> id;
    std::string name;
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    std::string group;
    std::vector<std::string> tags;
    std::string auth_method = "agent";
    std::optional<std::string> identity_file;
    std::optional<std::string> proxy_jump;
    std::optional<std::int64_t> last_connected;
    std::optional<std::int64_t> latency_ms;
    std::optional<std::string> color;
    std::optional<std::string> icon;
    std::optional<std::string> note;
    bool favourite = false;
};

struct ConnectionLogEntry {
    std::int64_t timestamp = 0;
    std::string status;
    std::string message;
};

// The object form (any key order, unknown keys skipped) or the 16-element array.
Result<SshHost> read_ssh_host(const json::Value& v);
std::string write_ssh_host(const SshHost& h);
std::string write_ssh_hosts(const std::vector<SshHost>& hosts);
// Compact JSON of the tag list; "[]" should writing fail.
std::string tags_text(const std::vector<std::string>& tags);
// The stored tag text back; not a string array gives the empty list.
std::vector<std::string> parse_tags(std::string_view text);

Status validate_ssh_host(const SshHost& h);
// What an exported SSH configuration or a client's command line would read
// otherwise than meant, or ssh refuses: white space around the name or in the
// host, user or jump host, a wildcard in the name, host or user, a character
// ssh refuses in a host or user name, a leading "-" in any of them or in the
// identity file.
Status check_config_safe(const SshHost& h);
// The JSON key of the first text of the host holding a control character
// (below U+0020, or DEL); a line break would start a new line in the
// exported SSH configuration.
std::optional<std::string_view> field_with_control_character(const SshHost& h);

Result<std::vector<SshHost>> list_ssh_hosts(SshDb& db);
Result<std::int64_t> insert_ssh_host(const SshHost& h, SshDb& db);
Status update_ssh_host(const SshHost& h, SshDb& db);
Status delete_ssh_host(std::int64_t id, SshDb& db);
Status set_ssh_credential(std::int64_t id, const std::string& kind, const std::string& value);
Result<std::vector<ConnectionLogEntry>> connection_log(std::int64_t id, SshDb& db);

// The host with that id from the full list, or "SSH host not found".
Result<SshHost> find_ssh_host(std::int64_t id, SshDb& db);

// The state object of a call, or the text the dispatcher gives when it is missing.
Result<SshDb*> ssh_state(cmd::Call& call);

}  // namespace ulvaro::ssh

namespace ulvaro {
std::span<const cmd::CommandDef> ssh_commands();
}
