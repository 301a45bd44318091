#include "platform/streams.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/os_error.hpp"

namespace ulvaro::platform {
namespace {

enum class Kind {
    Direct,       // a file: writes do not wait on anybody
    NonBlocking,  // our own non-blocking description of the pipe or terminal
    Socket,       // sent with MSG_DONTWAIT
    Guarded,      // only what poll says fits
};

struct ErrorStream {
    int fd = STDERR_FILENO;
    Kind kind = Kind::Guarded;
};

ErrorStream open_error_stream() {
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) return {};
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return {STDERR_FILENO, Kind::Direct};
    if (S_ISSOCK(st.st_mode)) return {STDERR_FILENO, Kind::Socket};
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        // A description of our own: setting O_NONBLOCK on the shared one
        // would change it for every other process that writes to it.
        int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) return {fd, Kind::NonBlocking};
    }
    return {};
}

const ErrorStream& error_stream() {
    static const ErrorStream stream = open_error_stream();
    return stream;
}

}  // namespace

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

Result<std::size_t> write_stderr_now(std::string_view bytes) {
    const ErrorStream& s = error_stream();
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::string_view rest = bytes.substr(done);
        ssize_t n;
        switch (s.kind) {
            case Kind::Socket:
                n = ::send(s.fd, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case Kind::Guarded: {
                pollfd p{s.fd, POLLOUT, 0};
                if (::poll(&p, 1, 0) <= 0) return done;
                // Room for at least one pipe buffer's worth is all poll promises.
                n = ::write(s.fd, rest.data(), std::min<std::size_t>(rest.size(), PIPE_BUF));
                break;
            }
            default: n = ::write(s.fd, rest.data(), rest.size()); break;
        }
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return done;
        return fail(n < 0 ? last_os_error() : os_error_text(EIO));
    }
    return done;
}

}  // namespace ulvaro::platform
