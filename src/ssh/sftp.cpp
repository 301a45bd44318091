#include "ssh/sftp.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/data_dir.hpp"
#include "core/text_util.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "ssh/client_run.hpp"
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
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> sftp_args(const SshHost& host, const std::filesystem::path& batch_file) {
    std::vector<std::string> a = {"-b", batch_file.string(),        "-P", std::to_string(host.port),
                                  "-o", "StrictHostKeyChecking=yes"};
    for (auto& o : ssh_timeout_options()) a.push_back(std::move(o));
    if (host.identity_file) a.insert(a.end(), {"-i", *host.identity_file});
    if (host.proxy_jump) a.insert(a.end(), {"-o", "ProxyJump=" + *host.proxy_jump});
    a.push_back("--");
    a.push_back(host.user + "@" + host.host);
    return a;
}

Result<std::string> run_sftp_batch(const SshHost& host, const std::string& command,
                                   const std::filesystem::path& dir,
                                   std::chrono::milliseconds limit) {
    if (auto s = check_sftp_path(command); !s) return fail(s.error());
    if (auto s = check_option_safe(host); !s) return fail(s.error());
    // One batch file per process: batches must not overlap. The wait for an
    // earlier batch counts against this one's limit, so a host that hangs
    // holds the others up no longer than that.
    static std::timed_mutex batch_lock;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::timed_mutex> hold(batch_lock, deadline);
    if (!hold)
        return fail("timed out after " + seconds_text(limit) +
                    " waiting for another SFTP operation to finish");
    auto made = platform::write_temp_file(
        dir, "sftp-batch-" + std::to_string(platform::current_pid()) + "-", command + "\nquit\n");
    if (!made) return fail(made.error());
    const std::filesystem::path file = *made;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto run = run_ssh_program("sftp.exe", sftp_args(host, file),
                               std::max(left, std::chrono::milliseconds(1)));
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (!run) return fail(run.error());
    if (run->status.success()) return text::utf8_lossy(run->out);
    return fail(std::string(text::trim(text::utf8_lossy(run->err))));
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

std::vector<SftpEntry> parse_sftp_listing(std::string_view requested, std::string_view output) {
    std::vector<SftpEntry> out;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t nl = output.find('\n', pos);
        std::string_view line =
            output.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? output.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || (line[0] != '-' && line[0] != 'd' && line[0] != 'l')) continue;
        if (auto e = parse_sftp_entry(requested, line)) out.push_back(std::move(*e));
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
                                const std::filesystem::path& dir,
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
    return run_sftp_batch(*host, command, dir, limit);
}

Status drop_output(Result<std::string> r) {
    if (!r) return fail(r.error());
    return {};
}

}  // namespace

Result<std::vector<SftpEntry>> sftp_list(std::int64_t id, const std::string& path, SshDb& db,
                                         const std::filesystem::path& dir) {
    auto out = run_on_host(id, {path}, "ls -la", db, dir);
    if (!out) return fail(out.error());
    return parse_sftp_listing(path, *out);
}

Status sftp_upload_file(std::int64_t id, const std::string& local, const std::string& remote,
                        SshDb& db, const std::filesystem::path& dir) {
    return drop_output(run_on_host(id, {local, remote}, "put", db, dir, kSftpTransferTimeLimit));
}

Status sftp_download_file(std::int64_t id, const std::string& remote, const std::string& local,
                          SshDb& db, const std::filesystem::path& dir) {
    return drop_output(run_on_host(id, {remote, local}, "get", db, dir, kSftpTransferTimeLimit));
}

Status sftp_rename_remote(std::int64_t id, const std::string& from, const std::string& to,
                          SshDb& db, const std::filesystem::path& dir) {
    return drop_output(run_on_host(id, {from, to}, "rename", db, dir));
}

Status sftp_delete_remote(std::int64_t id, const std::string& path, bool directory, SshDb& db,
                          const std::filesystem::path& dir) {
    return drop_output(run_on_host(id, {path}, directory ? "rmdir" : "rm", db, dir));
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
    auto r = sftp_list(*id, *path, **db, app_data_dir());
    if (!r) return fail(r.error());
    return write_sftp_entries(*r);
}

using TwoPathOp = Status (*)(std::int64_t, const std::string&, const std::string&, SshDb&,
                             const std::filesystem::path&);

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
    return cmd::unit_reply(op(*id, *p1, *p2, **db, app_data_dir()));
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
    return cmd::unit_reply(sftp_delete_remote(*id, *path, *directory, **db, app_data_dir()));
}

constexpr cmd::CommandDef kCommands[] = {
    {"sftp_list", list_cmd},     {"sftp_upload", upload_cmd}, {"sftp_download", download_cmd},
    {"sftp_rename", rename_cmd}, {"sftp_delete", delete_cmd},
};

}  // namespace
}  // namespace ulvaro::ssh

namespace ulvaro {
std::span<const cmd::CommandDef> sftp_commands() {
    return ssh::kCommands;
}
}  // namespace ulvaro
