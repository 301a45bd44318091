/*
 * Turns a saved host into terminal profiles that run ssh. launch_ssh looks the host up and refuses
 * values that begin with "-". It then builds the known-hosts options and, under the database lock,
 * stores last_connected and a "starting" log row. Only after that does it build the profile.
 * reconnect_profile and forward_launch each take that profile and change it. The three command
 * handlers read the call's arguments, get the SshDb state and answer the profile as JSON.
 */
#include "ssh/launch.hpp"

#include <chrono>

#include "app/data_dir.hpp"
#include "platform/process.hpp"
#include "platform/reconnect.hpp"
#include "ssh/known_hosts_file.hpp"

namespace ulvaro::ssh {

Status check_option_safe(const SshHost& h) {
    // Gives true only for a present, non-empty value starting with "-". The plain host and user
    // strings are wrapped in a temporary optional so that one lambda serves all four values.
    auto dash = [](const std::optional<std::string>& s) {
        return s && !s->empty() && (*s)[0] == '-';
    };
    if (dash(h.host) || dash(h.user) || dash(h.identity_file) || dash(h.proxy_jump))
        return fail("SSH host, user, identity file and jump host must not begin with \"-\"");
    return {};
}

std::vector<std::string> launch_args(const SshHost& h,
                                     const std::vector<std::string>& known_hosts) {
    // For example, port 2222 with identity "k" and no jump host gives "-p","2222","-i","k", then
    // "-o","UserKnownHostsFile=…","--","me@host".
    std::vector<std::string> a = {"-p", std::to_string(h.port)};
    if (h.identity_file) a.insert(a.end(), {"-i", *h.identity_file});
    if (h.proxy_jump) a.insert(a.end(), {"-J", *h.proxy_jump});
    // These are placed before "--", so ssh still parses them as options.
    a.insert(a.end(), known_hosts.begin(), known_hosts.end());
    // Ends option parsing, so the destination can never be read as one.
    a.push_back("--");
    a.push_back(h.user + "@" + h.host);
    return a;
}

config::Profile launch_profile(const SshHost& h, const std::vector<std::string>& known_hosts) {
    config::Profile p;
    p.name = "SSH: " + h.name;
    p.command = platform::program_file_name("ssh");
    p.args = launch_args(h, known_hosts);
    return p;
}

std::string powershell_reconnect_script(const std::vector<std::string>& args) {
    // Every argument goes in single quotes with each quote doubled, so "it's" becomes 'it''s'.
    // PowerShell does no "$" expansion in single-quoted text.
    std::string s = "$sshArgs=@(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) s += ',';
        s += '\'';
        for (char c : args[i]) {
            if (c == '\'') s += '\'';
            s += c;
        }
        s += '\'';
    }
    // ssh runs again after each exit until the answer is "q"; PowerShell's -eq ignores case, so
    // "Q" also stops the loop.
    s += "); do { & 'ssh.exe' @sshArgs; $answer=Read-Host '";
    // The prompt is inserted without escaping, so it must contain no single quote.
    s += kReconnectPrompt;
    s += "'; if ($answer -eq 'q') { break } } while ($true)";
    return s;
}

config::Profile reconnect_profile(const config::Profile& launch) {
    // Only the name, command and arguments carry over from the launch profile; every other field
    // keeps its default.
    config::Profile p;
    p.name = launch.name + " \u00B7 reconnect";
    // Windows: powershell.exe -NoExit -Command <powershell_reconnect_script>.
    auto loop = platform::reconnect_loop(launch.args, kReconnectPrompt);
    p.command = loop.command;
    p.args = loop.args;
    return p;
}

Result<config::Profile> launch_ssh(std::int64_t id, SshDb& db,
                                   const std::filesystem::path& known_hosts_file) {
    auto host = find_ssh_host(id, db);
    if (!host) return fail(host.error());
    if (auto s = check_option_safe(*host); !s) return fail(s.error());
    auto known_hosts = known_hosts_options(known_hosts_file);
    if (!known_hosts) return fail(known_hosts.error());
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A negative count is refused before conversion; duration_cast truncates, so the stored time
    // is in whole seconds since the epoch.
    if (since.count() < 0) return fail("system clock is set before 1970-01-01 UTC");
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    {
        // One guard covers both statements and is released at the closing brace, before the
        // profile is built.
        auto g = db.conn().lock();
        if (!g) return fail(g.error());
        auto up = (*g)->prepare("UPDATE ssh_hosts SET last_connected=?1 WHERE id=?2");
        if (!up) return fail(up.error());
        if (auto s = up->bind(1, now); !s) return fail(s.error());
        if (auto s = up->bind(2, id); !s) return fail(s.error());
        if (auto s = up->run(); !s) return fail(s.error());
        auto ins = (*g)->prepare(
            "INSERT INTO ssh_connection_log(host_id,timestamp,status,message) VALUES "
            "(?1,?2,'starting','SSH process launched')");
        if (!ins) return fail(ins.error());
        if (auto s = ins->bind(1, id); !s) return fail(s.error());
        if (auto s = ins->bind(2, now); !s) return fail(s.error());
        if (auto s = ins->run(); !s) return fail(s.error());
    }
    // The profile comes from the host read before the lock was taken.
    return launch_profile(*host, *known_hosts);
}

Result<config::Profile> forward_launch(std::int64_t id, const std::string& kind,
                                       std::uint16_t listen_port,
                                       const std::optional<std::string>& target_host,
                                       std::optional<std::uint16_t> target_port, SshDb& db,
                                       const std::filesystem::path& known_hosts_file) {
    // Maps the kind to its flag, for example "local" to "-L"; an unknown kind gives nullptr.
    const char* flag = kind == "local"     ? "-L"
                       : kind == "remote"  ? "-R"
                       : kind == "dynamic" ? "-D"
                                           : nullptr;
    // Checked before launch_ssh, so a bad kind or port records no launch.
    if (listen_port == 0 || !flag) return fail("forward kind or listen port is invalid");
    auto profile = launch_ssh(id, db, known_hosts_file);
    // The target checks below run after launch_ssh, so a call that fails them has already updated
    // last_connected and added a log row.
    if (!profile) return profile;
    // For example, 8080 to db:5432 gives "8080:db:5432"; a dynamic forward keeps just "8080".
    std::string spec = std::to_string(listen_port);
    if (kind != "dynamic") {
        if (!target_host) return fail("target host is required");
        if (!target_port || *target_port == 0) return fail("target port is required");
        if (target_host->find_first_of("\r\n") != std::string::npos)
            return fail("target host is invalid");
        spec += ":" + *target_host + ":" + std::to_string(*target_port);
    }
    // Putting these at the front keeps them before "--". For example, the arguments become
    // "-N","-L","8080:db:5432","-p","22",…; ssh's -N runs no remote command.
    profile->args.insert(profile->args.begin(), {"-N", flag, spec});
    profile->name += " \u00B7 " + kind + " forward";
    return profile;
}

namespace {
Result<std::int64_t> id_arg(cmd::Call& call) {
    return cmd::Args(call).i64("id");
}
}  // namespace

cmd::Reply launch_cmd(cmd::Call& call) {
    auto id = id_arg(call);
    if (!id) return fail(id.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    // The known_hosts path is worked out from the data folder on every call.
    auto p = launch_ssh(*id, **db, app_known_hosts_file(app_data_dir()));
    if (!p) return fail(p.error());
    return config::write_profile_json(*p);
}

cmd::Reply reconnect_launch_cmd(cmd::Call& call) {
    auto id = id_arg(call);
    if (!id) return fail(id.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto p = launch_ssh(*id, **db, app_known_hosts_file(app_data_dir()));
    if (!p) return fail(p.error());
    // The reconnect loop wraps a launch that has already been recorded, so each later reconnect
    // adds no row of its own.
    return config::write_profile_json(reconnect_profile(*p));
}

cmd::Reply forward_launch_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto id = a.i64("id");
    if (!id) return fail(id.error());
    auto kind = a.text("kind");
    if (!kind) return fail(kind.error());
    auto listen = a.u16("listenPort");
    if (!listen) return fail(listen.error());
    auto th = a.optional_text("targetHost");
    if (!th) return fail(th.error());
    auto tp = a.optional_u16("targetPort");
    if (!tp) return fail(tp.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto p =
        forward_launch(*id, *kind, *listen, *th, *tp, **db, app_known_hosts_file(app_data_dir()));
    if (!p) return fail(p.error());
    return config::write_profile_json(*p);
}

}  // namespace ulvaro::ssh
