/*
 * Measures how long a TCP connection to a host and port takes to open. The host's addresses are
 * resolved and then tried in order, each with a bounded non-blocking connect, and the time to the
 * first success is returned. No data is sent, and each socket is closed at once.
 */
#include "platform/net.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace ulvaro::platform {
namespace {

// True only when the connection completed within `limit`; the socket is closed either way, since
// only reachability counts.
bool try_connect(const addrinfo* ai, std::chrono::milliseconds limit) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return false;
    bool ok = false;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A negative remainder ends the wait; a zero one still gives poll one last check
            // without waiting.
            if (left.count() < 0) break;
            pollfd p{fd, POLLOUT, 0};
            int n = poll(&p, 1, static_cast<int>(left.count()));
            // An interrupted poll goes round again with the time still left, so a signal neither
            // ends nor extends the wait.
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                int err = 0;
                socklen_t len = sizeof err;
                // Writable means the attempt finished, not that it succeeded; SO_ERROR tells
                // which. A poll that timed out (n == 0) leaves ok false.
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
            break;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

Result<std::optional<std::chrono::nanoseconds>> time_tcp_connect(
    const std::string& host, std::uint16_t port, std::chrono::milliseconds per_address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) {
        if (rc == EAI_SYSTEM) return fail(gai_strerror(rc) + std::string(": ") + strerror(errno));
        return fail(gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(res, freeaddrinfo);
    // The clock starts after resolution, so lookup time is not counted, but time spent on
    // addresses that failed is. Each address gets its own `per_address`, so three addresses at 500
    // ms each may take up to 1.5 s.
    auto start = std::chrono::steady_clock::now();
    for (const addrinfo* ai = res; ai; ai = ai->ai_next)
        if (try_connect(ai, per_address))
            return std::optional<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                           start);
    // An empty optional means every address failed; only a failed lookup is an error.
    return std::optional<std::chrono::nanoseconds>();
}

}  // namespace ulvaro::platform
