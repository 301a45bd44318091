#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/os_error.hpp"
#include "core/text_util.hpp"

namespace ulvaro::platform {

namespace {

// Writes all bytes to a file just created and flushes them to the device, so
// a later rename cannot expose a half-written file after a crash. On failure
// the file is closed and removed: a cut file is never left behind.
Status fill_new_file(int fd, const std::filesystem::path& path, std::string_view bytes) {
    auto undo = [&](int err) -> Status {
        ::close(fd);
        ::unlink(path.c_str());
        return fail(os_error_text(err));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return undo(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return undo(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return fail(os_error_text(err));
    }
    return {};
}

constexpr std::size_t kRandomPartSize = 12;
constexpr std::string_view kTempSuffix = ".tmp";

bool is_random_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// "<name>.<random>.tmp" or "<kind>-<pid>-<random>.tmp", as write_temp_file
// names what replace_file and the scratch files write.
bool is_temp_file_name(std::string_view name) {
    if (!name.ends_with(kTempSuffix)) return false;
    name.remove_suffix(kTempSuffix.size());
    if (name.size() < kRandomPartSize + 2) return false;
    const std::size_t separator_at = name.size() - kRandomPartSize - 1;
    const std::string_view random = name.substr(separator_at + 1);
    if (!std::all_of(random.begin(), random.end(), is_random_char)) return false;
    const std::string_view before = name.substr(0, separator_at);
    if (name[separator_at] == '.') return true;
    if (name[separator_at] != '-') return false;
    const std::size_t dash = before.find_last_of('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == before.size()) return false;
    const std::string_view pid = before.substr(dash + 1);
    return std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Letters and digits nobody else can guess, so that nothing can be planted
// under the name beforehand.
Result<std::string> random_name_part() {
    unsigned char raw[kRandomPartSize];
    std::size_t got = 0;
    while (got < sizeof raw) {
        ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error());
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (unsigned char c : raw) out += kDigits[c % 36];
    return out;
}

}  // namespace

Result<std::filesystem::path> write_temp_file(const std::filesystem::path& dir,
                                              std::string_view prefix, std::string_view bytes) {
    for (int attempt = 0;; ++attempt) {
        auto part = random_name_part();
        if (!part) return fail(part.error());
        std::filesystem::path path = dir / (std::string(prefix) + *part + ".tmp");
        // Only a file made here and now: never an existing one, never a link.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 8) continue;
            return fail(last_os_error());
        }
        if (auto s = fill_new_file(fd, path, bytes); !s) return fail(s.error());
        return path;
    }
}

Status rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces a link at `to` itself; it never writes where one points.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        ::unlink(from.c_str());
        return fail(os_error_text(err));
    }
    // The new name must survive a crash as well as the new bytes did.
    const auto dir = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    auto tmp = write_temp_file(dir, path.filename().string() + ".", bytes);
    if (!tmp) return fail(tmp.error());
    return rename_into_place(*tmp, path);
}

void remove_stale_temp_files(const std::filesystem::path& dir, std::chrono::seconds age) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(age.count());
    const uid_t self = ::geteuid();
    while (const dirent* e = ::readdir(d)) {
        if (!is_temp_file_name(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != self || st.st_mtime > cutoff) continue;
        (void)::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto bytes = read_file(from);
    if (!bytes) return fail(bytes.error());
    return replace_file(to, *bytes);
}

Result<std::filesystem::path> make_private_dir(const std::filesystem::path& dir,
                                               std::string_view prefix) {
    for (int attempt = 0;; ++attempt) {
        auto part = random_name_part();
        if (!part) return fail(part.error());
        std::filesystem::path path = dir / (std::string(prefix) + *part);
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        if (errno == EEXIST && attempt < 8) continue;
        return fail(last_os_error());
    }
}

Result<bool> rename_unless_taken(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return fail(last_os_error());
    // A file system without the flag: a hard link fails on a taken name too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return fail(last_os_error());
    }
    ::unlink(from.c_str());
    return true;
}

Status create_private_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno == EEXIST) return {};
    return fail(last_os_error());
}

}  // namespace ulvaro::platform

namespace ulvaro::platform {

Result<std::string> read_file(const std::filesystem::path& path) {
    // Look before opening: opening a FIFO or a device can block or act on it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(last_os_error());
    if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(last_os_error());
    auto close_with = [fd](std::string error) -> Result<std::string> {
        ::close(fd);
        return fail(std::move(error));
    };
    // The name may have been swapped for something else since the look.
    if (::fstat(fd, &st) != 0) return close_with(last_os_error());
    if (!S_ISREG(st.st_mode)) return close_with(kNotRegularFile);
    if (static_cast<std::uint64_t>(st.st_size) > kReadLimit) return close_with(kFileTooLarge);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return close_with(last_os_error());
        }
        if (n == 0) break;
        // A file that grows while we read is held to the same limit.
        if (out.size() + static_cast<std::size_t>(n) > kReadLimit) return close_with(kFileTooLarge);
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace ulvaro::platform

namespace ulvaro::platform {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace ulvaro::platform
