#pragma once
// File operations on saved hosts through one sftp batch per operation.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/result.hpp"
#include "ssh/host_store.hpp"

namespace ulvaro::ssh {

struct SftpEntry {
    std::string name;
    std::string path;
    bool is_directory = false;
    std::string details;
};

Status check_sftp_path(std::string_view path);
// Double-quoted for the sftp batch reader, which unescapes every backslash.
std::string quote_sftp_path(std::string_view path);

// The client's arguments for a batch file and a host, with the known-hosts
// options (known_hosts_options of the app's file).
std::vector<std::string> sftp_args(const SshHost& host, const std::filesystem::path& batch_file,
                                   const std::vector<std::string>& known_hosts);
// Runs one batch command; standard output on success, the client's trimmed
// standard error otherwise. `dir` is the data folder: the batch file goes
// there, and the host is checked against its known_hosts. Batches of one host run one at a time;
// the limit, counted from `since`, covers the wait for the batches before and the run.
Result<std::string> run_sftp_batch(
    const SshHost& host, const std::string& command, const std::filesystem::path& dir,
    std::chrono::milliseconds limit,
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now());
// The lane of an SFTP call: one per saved host, so calls waiting for a busy
// host hold no worker that other calls need.
std::string sftp_lane(const cmd::Call& call);

std::optional<SftpEntry> parse_sftp_entry(std::string_view requested, std::string_view line);
std::vector<SftpEntry> parse_sftp_listing(std::string_view requested, std::string_view output);
std::string write_sftp_entries(const std::vector<SftpEntry>& entries);

// The operations; `since` is when the call came in (its time limit counts
// from there).
using Since = std::chrono::steady_clock::time_point;
Result<std::vector<SftpEntry>> sftp_list(std::int64_t id, const std::string& path, SshDb& db,
                                         const std::filesystem::path& dir,
                                         Since since = std::chrono::steady_clock::now());
Status sftp_upload_file(std::int64_t id, const std::string& local, const std::string& remote,
                        SshDb& db, const std::filesystem::path& dir,
                        Since since = std::chrono::steady_clock::now());
// A download never replaces a local file: the target must not exist yet.
Status check_download_target(const std::string& local);
Status sftp_download_file(std::int64_t id, const std::string& remote, const std::string& local,
                          SshDb& db, const std::filesystem::path& dir,
                          Since since = std::chrono::steady_clock::now());
Status sftp_rename_remote(std::int64_t id, const std::string& from, const std::string& to,
                          SshDb& db, const std::filesystem::path& dir,
                          Since since = std::chrono::steady_clock::now());
Status sftp_delete_remote(std::int64_t id, const std::string& path, bool directory, SshDb& db,
                          const std::filesystem::path& dir,
                          Since since = std::chrono::steady_clock::now());

}  // namespace ulvaro::ssh

namespace ulvaro {
std::span<const cmd::CommandDef> sftp_commands();
}
