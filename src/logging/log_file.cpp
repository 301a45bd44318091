#include "logging/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>

#include "core/os_error.hpp"
#include "platform/paths.hpp"

namespace ulvaro::logging {
namespace {

// "Exists" is "its metadata can be read".
bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

std::string numbered(const std::string& log, int n) {
    return log + "." + std::to_string(n);
}

Status remove_file(const std::string& p) {
    if (::unlink(p.c_str()) != 0) return fail(last_os_error());
    return {};
}

Status rename_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
    return {};
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

Result<LogFile> LogFile::open(const std::filesystem::path& path) {
    if (auto s = platform::create_private_dir_all(path.parent_path()); !s) return fail(s.error());
    // Children (shells, tools) must not inherit the log; a link in its place
    // is refused, so lines never land in a file elsewhere.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(last_os_error());
    return LogFile(path, fd);
}

LogFile::LogFile(LogFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) {
    o.fd_ = -1;
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

Status LogFile::rotate() {
    const std::string log = path_.string();
    for (int n = kLogBackups - 1; n >= 1; --n) {
        const std::string from = numbered(log, n);
        if (!exists(from)) continue;
        const std::string to = numbered(log, n + 1);
        if (exists(to))
            if (auto s = remove_file(to); !s) return s;
        if (auto s = rename_file(from, to); !s) return s;
    }
    const std::string first = numbered(log, 1);
    if (exists(first))
        if (auto s = remove_file(first); !s) return s;
    if (exists(log))
        if (auto s = rename_file(log, first); !s) return s;
    int fd =
        ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(last_os_error());
    ::close(fd_);
    fd_ = fd;
    return {};
}

void LogFile::append_line(std::string_view line) {
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t len = line.size();
    const std::uint64_t total = size > std::numeric_limits<std::uint64_t>::max() - len
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : size + len;
    if (total > kMaxLogBytes && !rotate()) return;
    write_all(fd_, line);
}

}  // namespace ulvaro::logging
