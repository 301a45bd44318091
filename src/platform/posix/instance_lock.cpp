// flock(2) on an open file description of our own: closed only by the
// system at the end of the process, never handed to a child (O_CLOEXEC).
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"

namespace ulvaro::platform {

Result<bool> hold_file_lock(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return fail(last_os_error());
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;  // the descriptor stays open until the process ends
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return false;
    return fail(os_error_text(err));
}

}  // namespace ulvaro::platform
