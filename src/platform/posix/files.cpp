#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"
#include "core/text_util.hpp"

namespace ulvaro::platform {

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(last_os_error());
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

Status rename_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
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
    auto tmp = path;
    tmp += ".tmp";
    if (auto w = write_file(tmp, bytes); !w) return w;
    return rename_into_place(tmp, path);
}

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto bytes = read_file(from);
    if (!bytes) return fail(bytes.error());
    return replace_file(to, *bytes);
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
