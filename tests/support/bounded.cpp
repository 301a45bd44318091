/*
 * Runs a function in a forked child and returns its string result only if the child finishes in
 * time, stays within a memory cap and exits with status 0. The child sends its result through a
 * pipe. The parent reads until end of file, the deadline, or, when the address-space cap is off,
 * the child's resident memory passing the cap. It then kills any child that has not finished and
 * reaps it.
 */
#include "support/bounded.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace ulvaro::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves terabytes of address space up front, so
// there the cap is on the memory the child really holds, watched as it runs.
constexpr bool kCapAddressSpace = false;
#else
constexpr bool kCapAddressSpace = true;
#endif

// Reads the second field of /proc/pid/statm, the resident page count, and turns it into bytes; if
// the file cannot be read both fields stay 0 and the result is 0.
std::size_t resident_bytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<std::string> run_bounded(const std::function<std::string()>& body,
                                       std::chrono::milliseconds limit, std::size_t address_space) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(out[0]);
        if (kCapAddressSpace) {
            rlimit cap{address_space, address_space};
            ::setrlimit(RLIMIT_AS, &cap);
        }
        std::string text;
        try {
            text = body();
        } catch (...) {
            ::_exit(3);  // never back into the test runner's own loop
        }
        // Loops over partial writes; a failed write exits with 2, which the parent turns into
        // nullopt.
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(2);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // With the cap off, resident memory is checked on every pass, about every 50 ms, and going
        // over it stops reading so the child is killed.
        if (!kCapAddressSpace && resident_bytes(child) > address_space) break;
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        // A read of 0 (end of file) or an error ends the loop; the exit status then decides
        // success.
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
        else
            ended = true;
    }
    ::close(out[0]);
    // A child still running, over memory or past the deadline, is killed, so the wait below cannot
    // block.
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Any exit other than a normal 0 after end of file, such as 3 for a thrown exception or 2 for
    // a failed write, yields nullopt.
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

}  // namespace ulvaro::test
