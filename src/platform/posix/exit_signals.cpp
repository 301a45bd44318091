#include "platform/exit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/os_error.hpp"
#include "core/panic.hpp"

namespace ulvaro::platform {
namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only records the signal in a pipe; the cleanup, which takes
// locks and waits for processes, runs on the thread that reads it.
int wake_fd = -1;
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int sig) {
    if (requested.exchange(true)) {
        // Asked again while cleaning up: end now. The signal is blocked
        // during its handler, so it is taken by the default action on return.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(wake_fd, &byte, 1);
    errno = saved;
}

[[noreturn]] void end_by(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached: the default action of each ends the process
}

}  // namespace

Status on_exit_request(std::function<void()> cleanup) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error());
    // A handler must never wait; one byte always fits anyway.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    wake_fd = fds[1];
    const int read_fd = fds[0];
    auto started = start_detached_thread([read_fd, cleanup = std::move(cleanup)] {
        unsigned char sig = 0;
        ssize_t n;
        do {
            n = ::read(read_fd, &sig, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1) {
            // Nobody would clean up: let the signals end the process as before.
            for (int s : kExitSignals) ::signal(s, SIG_DFL);
            return;
        }
        run_catching_panic(cleanup);
        end_by(sig);
    });
    if (!started) {
        ::close(fds[0]);
        ::close(fds[1]);
        wake_fd = -1;
        return started;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kExitSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kExitSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
    return {};
}

}  // namespace ulvaro::platform
