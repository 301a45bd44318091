#include "ssh/config_io.hpp"

#include "core/text_util.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace ulvaro::ssh {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view v) {
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
        if (n > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(n);
}

}  // namespace

std::vector<SshConfigEntry> parse_ssh_config(std::string_view text) {
    std::vector<SshConfigEntry> out;
    // The Host block being read; none before the first one.
    SshConfigEntry open;
    bool in_host = false;
    auto close = [&] {
        if (in_host && !open.name.empty()) out.push_back(std::move(open));
        open = SshConfigEntry{};
        in_host = false;
    };
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::size_t cut = text::find_space(line);
        std::string keyword = text::ascii_lower(line.substr(0, cut));
        std::string value(text::trim(line.substr(cut)));
        if (keyword == "host") {
            close();
            SshConfigEntry e;
            for (auto word : text::split_whitespace(value))
                if (word.find_first_of("*?") == std::string_view::npos) {
                    e.name = std::string(word);
                    break;
                }
            e.host_name = e.name;
            open = std::move(e);
            in_host = true;
            continue;
        }
        if (!in_host) continue;
        if (keyword == "hostname")
            open.host_name = value;
        else if (keyword == "user")
            open.user = value;
        else if (keyword == "port")
            open.port = parse_port(value).value_or(22);
        else if (keyword == "identityfile")
            open.identity_file = value;
        else if (keyword == "proxyjump")
            open.proxy_jump = value;
    }
    close();
    return out;
}

SshHost entry_to_host(const SshConfigEntry& e) {
    SshHost h;
    h.name = e.name;
    h.host = e.host_name;
    h.port = e.port;
    h.user = e.user;
    h.group = "Imported";
    h.tags = {"ssh-config"};
    h.auth_method = e.identity_file ? "key" : "agent";
    h.identity_file = e.identity_file;
    h.proxy_jump = e.proxy_jump;
    return h;
}

std::string export_ssh_config(const std::vector<SshHost>& hosts) {
    std::string s = "# Exported by Ulvaro\n\n";
    for (const auto& h : hosts) {
        // Refused when saved since; one stored before must not add lines
        // (a ProxyCommand) to the user's configuration.
        if (field_with_control_character(h)) continue;
        s += "Host " + h.name + "\n";
        s += "    HostName " + h.host + "\n";
        s += "    User " + h.user + "\n";
        s += "    Port " + std::to_string(h.port) + "\n";
        if (h.identity_file) s += "    IdentityFile " + *h.identity_file + "\n";
        if (h.proxy_jump) s += "    ProxyJump " + *h.proxy_jump + "\n";
        s += "\n";
    }
    return s;
}

Result<std::int64_t> import_ssh_config(SshDb& db) {
    auto home = platform::user_profile_dir();
    if (!home) return fail("home directory unavailable");
    auto text = platform::read_file(*home / ".ssh" / "config");
    if (!text) return fail(text.error());
    if (!text::is_valid_utf8(*text)) return fail("the file is not valid UTF-8 text");
    std::int64_t added = 0;
    for (const auto& e : parse_ssh_config(*text)) {
        if (e.user.empty()) continue;
        if (insert_ssh_host(entry_to_host(e), db)) ++added;
    }
    return added;
}

cmd::Reply import_config_cmd(cmd::Call& call) {
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto n = import_ssh_config(**db);
    if (!n) return fail(n.error());
    return std::to_string(*n);
}

cmd::Reply export_config_cmd(cmd::Call& call) {
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto hosts = list_ssh_hosts(**db);
    if (!hosts) return fail(hosts.error());
    return json::quote(export_ssh_config(*hosts));
}

}  // namespace ulvaro::ssh
