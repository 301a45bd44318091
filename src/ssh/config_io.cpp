#include "ssh/config_io.hpp"

#include <fmt/format.h>

#include "core/text_util.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace ulvaro::ssh {
namespace {

// As ssh reads a port: decimal 1 to 65535, an optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view v) {
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
        if (n > 65535) return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

}  // namespace

std::optional<std::vector<std::string>> split_config_words(std::string_view value) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < value.size()) {
        std::size_t at = i;
        if (text::is_space(text::next_char(value, i))) continue;
        // A "#" where a word would start begins a comment.
        if (value[at] == '#') break;
        i = at;
        std::string word;
        char quote = 0;
        while (i < value.size()) {
            char c = value[i];
            if (c == '\\' && i + 1 < value.size() &&
                (value[i + 1] == '"' || value[i + 1] == '\'' || value[i + 1] == '\\' ||
                 (!quote && value[i + 1] == ' '))) {
                word += value[i + 1];
                i += 2;
                continue;
            }
            if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    word += c;
                ++i;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                ++i;
                continue;
            }
            std::size_t next = i;
            if (text::is_space(text::next_char(value, next))) break;
            word.append(value.substr(i, next - i));
            i = next;
        }
        if (quote) return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<SshConfigEntry> parse_ssh_config(std::string_view text) {
    std::vector<SshConfigEntry> out;
    // The Host block being read; none before the first one.
    SshConfigEntry open;
    bool in_host = false;
    // A line of the block that cannot be read (an open quote): the block is
    // not taken, since what it means is unknown.
    bool unreadable = false;
    auto close = [&] {
        if (in_host && !unreadable && !open.name.empty()) out.push_back(std::move(open));
        open = SshConfigEntry{};
        in_host = false;
        unreadable = false;
    };
    for (std::string_view line : text::split_lines(text)) {
        line = text::trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The keyword ends at white space or "="; one "=" may stand between
        // keyword and value, with or without blanks around it.
        std::size_t cut = std::min(text::find_space(line), line.find('='));
        std::string keyword = text::ascii_lower(line.substr(0, cut));
        std::string_view rest = text::trim(line.substr(cut));
        if (!rest.empty() && rest[0] == '=') rest = text::trim(rest.substr(1));
        auto words = split_config_words(rest);
        if (keyword == "host") {
            close();
            SshConfigEntry e;
            // Named after its first plain pattern: one without a wildcard or
            // negation.
            if (words)
                for (const auto& word : *words)
                    if (!word.empty() && word.find_first_of("*?!") == std::string::npos) {
                        e.name = word;
                        break;
                    }
            e.host_name = e.name;
            open = std::move(e);
            in_host = true;
            continue;
        }
        if (!in_host) continue;
        if (!words) {
            unreadable = true;
            continue;
        }
        // One word is the value, unquoted; several stay as written, and are
        // refused where white space is.
        std::string value = words->size() == 1 ? words->front()
                            : words->empty()   ? std::string()
                                               : std::string(rest);
        if (keyword == "hostname")
            open.host_name = value;
        else if (keyword == "user")
            open.user = value;
        else if (keyword == "port") {
            // ssh refuses the whole file at such a line; taking the block with
            // another port would connect somewhere the user never said.
            if (auto port = parse_port(value))
                open.port = *port;
            else if (open.refused.empty())
                open.refused =
                    fmt::format("Port \"{}\" is not a decimal number from 1 to 65535", value);
        } else if (keyword == "identityfile")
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

std::string quote_config_value(std::string_view value) {
    bool plain = !value.empty() && value[0] != '=' &&
                 value.find_first_of("\"'\\#") == std::string_view::npos &&
                 text::find_space(value) == value.size();
    if (plain) return std::string(value);
    return text::backslash_quote(value);
}

std::string export_ssh_config(const std::vector<SshHost>& hosts) {
    std::string s = "# Exported by Ulvaro\n\n";
    for (const auto& h : hosts) {
        // Refused when saved since; one stored before must neither add lines
        // (a ProxyCommand) nor a block for other hosts to the user's file.
        if (!validate_ssh_host(h)) continue;
        s += "Host " + quote_config_value(h.name) + "\n";
        s += "    HostName " + quote_config_value(h.host) + "\n";
        s += "    User " + quote_config_value(h.user) + "\n";
        s += "    Port " + std::to_string(h.port) + "\n";
        // A keyword without a value makes ssh refuse the whole file.
        if (h.identity_file && !h.identity_file->empty())
            s += "    IdentityFile " + quote_config_value(*h.identity_file) + "\n";
        // ssh takes ProxyJump's rest of line as it stands, quotes included;
        // what would need quoting is refused when saved.
        if (h.proxy_jump && !h.proxy_jump->empty()) s += "    ProxyJump " + *h.proxy_jump + "\n";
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
        Result<std::int64_t> id =
            e.refused.empty() ? insert_ssh_host(entry_to_host(e), db) : fail(e.refused);
        if (id)
            ++added;
        else
            // The answer is only a count: the reason a block was not taken
            // goes to the log.
            logging::warn("ulvaro_lib::ssh", "skipped SSH configuration host",
                          {{"name", e.name}, {"error", id.error()}});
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
