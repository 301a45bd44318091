#include "ssh/sftp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "app/data_dir.hpp"
#include "core/text_util.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "ssh/client_run.hpp"
#include "ssh/known_hosts_file.hpp"
#include "ssh/launch.hpp"

namespace ulvaro::ssh {

Status check_sftp_path(std::string_view path) {
    if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return fail("SFTP paths cannot contain control characters");
    return {};
}

std::string quote_sftp_path(std::string_view path) {
    // The batch reader turns \x into x inside quotes, so a backslash must be
    // doubled to arrive, and a trailing one can never escape the closing quote.
    return text::backslash_quote(path);
}

std::vector<std::string> sftp_args(const SshHost& host, const std::filesystem::path& batch_file,
                                   const std::vector<std::string>& known_hosts) {
    std::vector<std::string> a = {"-b", batch_file.string(),        "-P", std::to_string(host.port),
                                  "-o", "StrictHostKeyChecking=yes"};
    a.insert(a.end(), known_hosts.begin(), known_hosts.end());
    for (auto& o : ssh_timeout_options()) a.push_back(std::move(o));
    if (host.identity_file) a.insert(a.end(), {"-i", *host.identity_file});
    if (host.proxy_jump) a.insert(a.end(), {"-o", "ProxyJump=" + *host.proxy_jump});
    a.push_back("--");
    a.push_back(host.user + "@" + host.host);
    return a;
}

namespace {

// Batches of one host run one at a time: a host that does not answer gets
// one connection attempt at a time, not one per waiting call.
std::shared_ptr<std::timed_mutex> host_batch_lock(const SshHost& host) {
    static std::mutex locks_mutex;
    static std::map<std::int64_t, std::shared_ptr<std::timed_mutex>> locks;
    std::lock_guard guard(locks_mutex);
    auto& lock = locks[host.id.value_or(0)];
    if (!lock) lock = std::make_shared<std::timed_mutex>();
    return lock;
}

}  // namespace

std::string sftp_lane(const cmd::Call& call) {
    // By the id as sent: a call whose id does not read fails on it at once.
    std::string lane = "sftp:";
    if (const auto* body = std::get_if<json::Value>(&call.body); body && body->is_object())
        if (const json::Value* id = body->find("id")) lane += json::to_compact(*id);
    return lane;
}

Result<std::string> run_sftp_batch(const SshHost& host, const std::string& command,
                                   const std::filesystem::path& dir,
                                   std::chrono::milliseconds limit,
                                   std::chrono::steady_clock::time_point since) {
    if (auto s = check_sftp_path(command); !s) return fail(s.error());
    if (auto s = check_option_safe(host); !s) return fail(s.error());
    auto known_hosts = known_hosts_options(app_known_hosts_file(dir));
    if (!known_hosts) return fail(known_hosts.error());
    // The wait for earlier batches of the host counts against this one's
    // limit, so a host that hangs holds the others up no longer than that.
    const auto deadline = since + limit;
    auto lock = host_batch_lock(host);
    std::unique_lock<std::timed_mutex> hold(*lock, deadline);
    if (!hold || std::chrono::steady_clock::now() >= deadline)
        return fail("timed out after " + seconds_text(limit) +
                    " waiting for another SFTP operation to finish");
    auto made = platform::write_temp_file(
        dir, "sftp-batch-" + std::to_string(platform::current_pid()) + "-", command + "\nquit\n");
    if (!made) return fail(made.error());
    const std::filesystem::path file = *made;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto run =
        run_ssh_program(platform::program_file_name("sftp"), sftp_args(host, file, *known_hosts),
                        std::max(left, std::chrono::milliseconds(1)));
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!run) return fail(run.error());
    if (run->status.success()) return text::utf8_lossy(run->out);
    const std::string err = text::utf8_lossy(run->err);
    return fail(std::string(text::trim(err)));
}

namespace {

// The field that starts after `count` blank-separated fields and one blank.
std::optional<std::string_view> field_after(std::string_view line, int count) {
    std::size_t i = 0;
    for (int f = 0; f < count; ++f) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) return std::nullopt;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    if (i + 1 >= line.size()) return std::nullopt;
    return line.substr(i + 1);
}

std::string_view trim_trailing_slashes(std::string_view p) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    return p;
}

}  // namespace

std::optional<SftpEntry> parse_sftp_entry(std::string_view requested, std::string_view line) {
    // Mode, links, owner, group, size and three date fields come before the name.
    std::string_view field;
    if (auto f = field_after(line, 8)) {
        field = *f;
    } else {
        auto words = text::split_whitespace(line);
        if (words.empty()) return std::nullopt;
        field = words.back();
    }
    // The client prints each name joined to the directory as it was given.
    std::string prefix(requested);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::string_view dir = trim_trailing_slashes(requested);
    std::string name, path;
    if (!prefix.empty() && field.size() > prefix.size() && field.starts_with(prefix)) {
        name = field.substr(prefix.size());
    } else if (!requested.empty() && field == requested) {
        // The listing of a single file names that file.
        auto slash = field.rfind('/');
        name = slash == std::string_view::npos ? field : field.substr(slash + 1);
        path = field;
    } else {
        name = field;
    }
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (path.empty()) path = requested.empty() ? name : std::string(dir) + "/" + name;
    return SftpEntry{name, path, !line.empty() && line[0] == 'd', std::string(line)};
}

namespace {

// "drwxr-xr-x", "-rw-r--r--+": a file type, nine permission letters and
// perhaps a mark for extended attributes.
bool is_mode(std::string_view w) {
    constexpr std::string_view kTypes = "-dlcbps", kPerms = "rwxsStT-", kMarks = "+@.";
    if (w.size() != 10 && w.size() != 11) return false;
    if (kTypes.find(w[0]) == std::string_view::npos) return false;
    for (std::size_t i = 1; i < 10; ++i)
        if (kPerms.find(w[i]) == std::string_view::npos) return false;
    return w.size() == 10 || kMarks.find(w[10]) != std::string_view::npos;
}

// A control character, raw or as the client prints one it will not show
// (a backslash and three octal digits).
bool has_control_character(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0080 to U+009F
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0)
            return true;
        if (c == '\\' && i + 3 < name.size()) {
            auto octal = [&](std::size_t k) { return name[k] >= '0' && name[k] <= '7'; };
            if (octal(i + 1) && octal(i + 2) && octal(i + 3)) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<SftpEntry> parse_sftp_listing(std::string_view requested, std::string_view output) {
    auto lines = text::split_lines(output);
    // The batch ends with the client's echo of "quit"; anything else after
    // the last entry belongs to it.
    if (!lines.empty() && lines.back() == "sftp> quit") lines.pop_back();

    // An entry line: a mode, the fields up to the name, and, when the client
    // names the entries by path, the requested path before the name.
    std::string prefix(requested);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    auto name_field = [](std::string_view line) -> std::optional<std::string_view> {
        auto words = text::split_whitespace(line);
        if (words.empty() || !is_mode(words[0])) return std::nullopt;
        return field_after(line, 8);
    };
    auto carries_path = [&](std::string_view field) {
        return field.starts_with(prefix) || field == requested;
    };
    bool by_path = false;
    if (!requested.empty())
        for (auto line : lines)
            if (auto f = name_field(line); f && carries_path(*f)) by_path = true;
    auto is_entry = [&](std::string_view line) {
        auto f = name_field(line);
        return f && (!by_path || carries_path(*f));
    };

    // A line that is no entry, after an entry, is the rest of that entry's
    // name (which holds a line break): neither stands for a file as shown.
    std::vector<bool> entry(lines.size()), broken(lines.size());
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        entry[i] = is_entry(lines[i]);
        if (entry[i])
            last = i;
        else if (last)
            broken[*last] = true;
    }

    std::vector<SftpEntry> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!entry[i] || broken[i]) continue;
        if (line[0] != '-' && line[0] != 'd' && line[0] != 'l') continue;
        auto e = parse_sftp_entry(requested, line);
        if (!e || has_control_character(e->name)) continue;
        out.push_back(std::move(*e));
    }
    return out;
}

std::string write_sftp_entries(const std::vector<SftpEntry>& entries) {
    json::Writer w;
    w.begin_array();
    for (const auto& e : entries)
        w.begin_object()
            .key("name")
            .str(e.name)
            .key("path")
            .str(e.path)
            .key("isDirectory")
            .boolean(e.is_directory)
            .key("details")
            .str(e.details)
            .end_object();
    w.end_array();
    return w.take();
}

namespace {

// Paths checked, host found, then the one batch command run.
Result<std::string> run_on_host(std::int64_t id, std::initializer_list<std::string_view> paths,
                                const std::string& verb, SshDb& db,
                                const std::filesystem::path& dir, Since since,
                                std::chrono::milliseconds limit = kSftpTimeLimit) {
    for (auto p : paths)
        if (auto s = check_sftp_path(p); !s) return fail(s.error());
    auto host = find_ssh_host(id, db);
    if (!host) return fail(host.error());
    // "--" ends the command's own flags, so a path that begins with "-" stays a path.
    std::string command = verb + " --";
    for (auto p : paths) {
        command += ' ';
        command += quote_sftp_path(p);
    }
    return run_sftp_batch(*host, command, dir, limit, since);
}

Status drop_output(Result<std::string> r) {
    if (!r) return fail(r.error());
    return {};
}

}  // namespace

Result<std::vector<SftpEntry>> sftp_list(std::int64_t id, const std::string& path, SshDb& db,
                                         const std::filesystem::path& dir, Since since) {
    // The login folder is listed as ".", so the client names every entry by
    // its path, which is what tells an entry line from the rest of a name.
    const std::string listed = path.empty() ? "." : path;
    auto out = run_on_host(id, {listed}, "ls -la", db, dir, since);
    if (!out) return fail(out.error());
    auto entries = parse_sftp_listing(listed, *out);
    if (path.empty())
        for (auto& e : entries) e.path = e.name;
    return entries;
}

namespace {

Status already_exists(const std::string& local) {
    return fail(fmt::format("local file \"{}\" already exists", local));
}

// A name beside the target for the bytes on their way, of our own characters
// only (sftp would read the target's glob characters in it as patterns).
std::string upload_part_path(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return fmt::format("{}.ulvaro-upload-{}-{}-{:x}.part", folder, platform::current_pid(),
                       counter++, static_cast<std::uint64_t>(now));
}

}  // namespace

Status sftp_upload_file(std::int64_t id, const std::string& local, const std::string& remote,
                        SshDb& db, const std::filesystem::path& dir, Since since) {
    for (const auto* p : {&local, &remote})
        if (auto s = check_sftp_path(*p); !s) return s;
    // A folder as the target means the local file's name inside it, as put has it.
    const std::string target = remote.empty() || remote.ends_with('/')
                                   ? remote + std::filesystem::path(local).filename().string()
                                   : remote;
    // put replaces what it finds, so the bytes go to a new name first, which
    // then takes the target's name only if that is free: the plain rename
    // request fails on an existing target, in the same step on the server.
    if (auto host = find_ssh_host(id, db); !host) return fail(host.error());
    const std::string part = upload_part_path(target);
    Status put =
        drop_output(run_on_host(id, {local, part}, "put", db, dir, since, kSftpTransferTimeLimit));
    // Each later step has a limit of its own, counted from its start.
    using clock = std::chrono::steady_clock;
    Status moved =
        put ? drop_output(run_on_host(id, {part, target}, "rename -l", db, dir, clock::now()))
            : put;
    if (moved) return moved;
    // A cut transfer or a refused rename leaves the new name behind.
    (void)run_on_host(id, {part}, "-rm", db, dir, clock::now());
    if (put && run_on_host(id, {target}, "ls -l", db, dir, clock::now()))
        return fail(fmt::format("remote file \"{}\" already exists", target));
    return moved;
}

Status check_download_target(const std::string& local) {
    // The client writes an empty target's name into its working folder, and
    // replaces whatever file is in the way.
    if (local.empty()) return fail("local file path is required");
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(local, ec)))
        return already_exists(local);
    return {};
}

Status sftp_download_file(std::int64_t id, const std::string& remote, const std::string& local,
                          SshDb& db, const std::filesystem::path& dir, Since since) {
    for (const auto* p : {&remote, &local})
        if (auto s = check_sftp_path(*p); !s) return s;
    if (auto s = check_download_target(local); !s) return s;
    // The client replaces what it finds at its target, so it writes into a
    // private folder beside it, and the file takes its name only if that is
    // still free: a file that turns up there during the transfer is kept.
    const std::filesystem::path target(local);
    const auto beside = target.has_parent_path() ? target.parent_path() : ".";
    auto scratch = platform::make_private_dir(beside, "." + target.filename().string() + ".");
    if (!scratch) return fail(scratch.error());
    const auto part = *scratch / target.filename();
    Status placed = drop_output(
        run_on_host(id, {remote, part.string()}, "get", db, dir, since, kSftpTransferTimeLimit));
    if (placed) {
        auto moved = platform::rename_unless_taken(part, target);
        if (!moved)
            placed = fail(moved.error());
        else if (!*moved)
            placed = already_exists(local);
    }
    std::error_code ec;
    std::filesystem::remove_all(*scratch, ec);
    return placed;
}

Status sftp_rename_remote(std::int64_t id, const std::string& from, const std::string& to,
                          SshDb& db, const std::filesystem::path& dir, Since since) {
    // -l: the plain rename request, which fails when the target exists; the
    // client's default (posix-rename) would replace it.
    return drop_output(run_on_host(id, {from, to}, "rename -l", db, dir, since));
}

Status sftp_delete_remote(std::int64_t id, const std::string& path, bool directory, SshDb& db,
                          const std::filesystem::path& dir, Since since) {
    return drop_output(run_on_host(id, {path}, directory ? "rmdir" : "rm", db, dir, since));
}

namespace {

cmd::Reply list_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto id = a.i64("id");
    if (!id) return fail(id.error());
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto r = sftp_list(*id, *path, **db, app_data_dir(), call.received);
    if (!r) return fail(r.error());
    return write_sftp_entries(*r);
}

using TwoPathOp = Status (*)(std::int64_t, const std::string&, const std::string&, SshDb&,
                             const std::filesystem::path&, Since);

cmd::Reply two_path(cmd::Call& call, const char* k1, const char* k2, TwoPathOp op) {
    cmd::Args a(call);
    auto id = a.i64("id");
    if (!id) return fail(id.error());
    auto p1 = a.text(k1);
    if (!p1) return fail(p1.error());
    auto p2 = a.text(k2);
    if (!p2) return fail(p2.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    return cmd::unit_reply(op(*id, *p1, *p2, **db, app_data_dir(), call.received));
}

cmd::Reply upload_cmd(cmd::Call& call) {
    return two_path(call, "local", "remote", sftp_upload_file);
}
cmd::Reply download_cmd(cmd::Call& call) {
    return two_path(call, "remote", "local", sftp_download_file);
}
cmd::Reply rename_cmd(cmd::Call& call) {
    return two_path(call, "from", "to", sftp_rename_remote);
}

cmd::Reply delete_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto id = a.i64("id");
    if (!id) return fail(id.error());
    auto path = a.text("path");
    if (!path) return fail(path.error());
    auto directory = a.boolean("directory");
    if (!directory) return fail(directory.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    return cmd::unit_reply(
        sftp_delete_remote(*id, *path, *directory, **db, app_data_dir(), call.received));
}

constexpr cmd::CommandDef kCommands[] = {
    {"sftp_list", list_cmd, sftp_lane},         {"sftp_upload", upload_cmd, sftp_lane},
    {"sftp_download", download_cmd, sftp_lane}, {"sftp_rename", rename_cmd, sftp_lane},
    {"sftp_delete", delete_cmd, sftp_lane},
};

}  // namespace
}  // namespace ulvaro::ssh

namespace ulvaro {
std::span<const cmd::CommandDef> sftp_commands() {
    return ssh::kCommands;
}
}  // namespace ulvaro
