#include "platform/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "core/os_error.hpp"
#include "core/panic.hpp"
#include "platform/paths.hpp"
#include "platform/posix/proc_table.hpp"
#include "platform/posix/spawn_attr.hpp"
#include "platform/posix/terminal_env.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace ulvaro::platform {

// Readers wait on the terminal and on this pipe; the master closes its write
// end on release, which wakes every reader even when some stray process
// still holds the slave open.
struct PtyShared {
    int wake_read = -1;
    int wake_write = -1;
    std::atomic<bool> closed{false};
    ~PtyShared() {
        if (wake_read >= 0) ::close(wake_read);
        if (wake_write >= 0) ::close(wake_write);
    }
    void close_master() {
        closed.store(true, std::memory_order_release);
        int fd = std::exchange(wake_write, -1);
        if (fd >= 0) ::close(fd);
    }
};

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool is_existing_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

winsize to_winsize(const PtySize& s) {
    winsize ws{};
    ws.ws_row = s.rows;
    ws.ws_col = s.cols;
    ws.ws_xpixel = s.pixel_width;
    ws.ws_ypixel = s.pixel_height;
    return ws;
}

}  // namespace

// ---- writer

PtyWriter::PtyWriter(PtyWriter&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), shared_(std::move(o.shared_)) {}
PtyWriter& PtyWriter::operator=(PtyWriter&& o) noexcept {
    if (this != &o) {
        close_fd(fd_);
        fd_ = std::exchange(o.fd_, -1);
        shared_ = std::move(o.shared_);
    }
    return *this;
}
PtyWriter::~PtyWriter() {
    close_fd(fd_);
}

Status PtyWriter::write_all(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The descriptor is shared with the non-blocking reader. Wait
            // for room, or for the master's release, which ends the write.
            if (!shared_ || shared_->closed.load(std::memory_order_acquire))
                return fail(os_error_text(EIO));
            pollfd p[2] = {{fd_, POLLOUT, 0}, {shared_->wake_read, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return fail(last_os_error());
            }
            if (p[1].revents) return fail(os_error_text(EIO));
            // Hung up with no room: the program's side is closed and nothing
            // will ever read what is waiting.
            if (!(p[0].revents & POLLOUT) && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
                return fail(os_error_text(EIO));
            continue;
        }
        return fail(n < 0 ? last_os_error() : os_error_text(EIO));
    }
    return {};
}

Status PtyWriter::flush() {
    return {};
}  // writes go straight to the terminal

// ---- reader

PtyReader::PtyReader(PtyReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), shared_(std::move(o.shared_)) {}
PtyReader& PtyReader::operator=(PtyReader&& o) noexcept {
    if (this != &o) {
        close_fd(fd_);
        fd_ = std::exchange(o.fd_, -1);
        shared_ = std::move(o.shared_);
    }
    return *this;
}
PtyReader::~PtyReader() {
    close_fd(fd_);
}

Result<std::size_t> PtyReader::read(std::uint8_t* buf, std::size_t size) {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    for (;;) {
        if (shared_->closed.load(std::memory_order_acquire)) return std::size_t{0};
        ssize_t n = ::read(fd_, buf, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return std::size_t{0};
        if (errno == EINTR) continue;
        // Linux reports the last slave descriptor closing as EIO: end of stream.
        if (errno == EIO) return std::size_t{0};
        if (errno != EAGAIN) return fail(last_os_error());
        pollfd p[2] = {{fd_, POLLIN, 0}, {shared_->wake_read, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return fail(last_os_error());
        if (p[1].revents) return std::size_t{0};
    }
}

// ---- child

PtyChild::PtyChild(PtyChild&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), program_(std::move(o.program_)) {}
PtyChild& PtyChild::operator=(PtyChild&& o) noexcept {
    if (this != &o) {
        release();
        pid_ = std::exchange(o.pid_, -1);
        program_ = std::move(o.program_);
    }
    return *this;
}
PtyChild::~PtyChild() {
    release();
}

namespace {

// Process groups of the session that still hold a live process.
std::set<pid_t> live_groups(pid_t session) {
    std::set<pid_t> groups;
    for (const auto& p : posix::proc_table())
        if (p.session == session && p.state != 'Z') groups.insert(p.pgrp);
    return groups;
}

void signal_groups(const std::set<pid_t>& groups, int sig) {
    for (pid_t g : groups) ::kill(-g, sig);
}

}  // namespace

Status PtyChild::kill() {
    if (pid_ <= 0) return fail(os_error_text(ESRCH));
    // The leader is not reaped here, so the pid that names the session
    // cannot be reused meanwhile.
    const pid_t session = pid_;
    std::set<pid_t> groups = live_groups(session);
    groups.insert(session);
    // What a terminal hang-up does: every job hears SIGHUP, stopped ones are
    // woken to hear it; whatever ignores it is killed after a short grace.
    signal_groups(groups, SIGHUP);
    signal_groups(groups, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + kHangUpGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        // The process table is read only once the leader is gone (cheap to
        // ask, and it goes first in the usual case).
        siginfo_t info{};
        const bool leader_done =
            ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_;
        if (leader_done && live_groups(session).empty()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(leader_done ? 5 : 1));
    }
    groups.merge(live_groups(session));
    signal_groups(groups, SIGKILL);
    int leader = ::kill(pid_, SIGKILL) == 0 ? 0 : errno;
    if (leader != 0 && leader != ESRCH) return fail(os_error_text(leader));
    return {};
}

void PtyChild::release() {
    pid_t pid = std::exchange(pid_, -1);
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // A killed process is gone within moments; should it linger (stuck in
    // the kernel), a background thread reaps it so the caller never blocks.
    int st = 0;
    for (int i = 0; i < 200; ++i) {
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::microseconds(i < 20 ? 50 : 1000));
    }
    spawn_detached([pid] {
        int s = 0;
        while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
        }
    });
}

Result<PtyExitWatch> PtyChild::watch_exit() const {
    if (pid_ <= 0) return fail(os_error_text(ESRCH));
    // A pidfd (close-on-exec) names this very process, also once its pid
    // could be reused.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return fail(last_os_error());
    return PtyExitWatch(fd);
}

PtyExitWatch::PtyExitWatch(PtyExitWatch&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
PtyExitWatch& PtyExitWatch::operator=(PtyExitWatch&& o) noexcept {
    if (this != &o) {
        close_fd(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}
PtyExitWatch::~PtyExitWatch() {
    close_fd(fd_);
}

Result<std::uint32_t> PtyExitWatch::wait() {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    siginfo_t info{};
    // WNOWAIT leaves the zombie to PtyChild::release, which reaps it.
    while (::waitid(P_PIDFD, static_cast<id_t>(fd_), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) return fail(last_os_error());
    }
    if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
    return 128u + static_cast<std::uint32_t>(info.si_status);
}

// ---- slave

PtySlave::PtySlave(PtySlave&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), name_(std::move(o.name_)) {}
PtySlave& PtySlave::operator=(PtySlave&& o) noexcept {
    if (this != &o) {
        close_fd(fd_);
        fd_ = std::exchange(o.fd_, -1);
        name_ = std::move(o.name_);
    }
    return *this;
}
PtySlave::~PtySlave() {
    close_fd(fd_);
}

// ---- master

PtyMaster::PtyMaster(int fd, std::shared_ptr<PtyShared> shared)
    : fd_(fd), shared_(std::move(shared)) {}
PtyMaster::PtyMaster(PtyMaster&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      writer_taken_(o.writer_taken_),
      shared_(std::move(o.shared_)) {}
PtyMaster& PtyMaster::operator=(PtyMaster&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = std::exchange(o.fd_, -1);
        writer_taken_ = o.writer_taken_;
        shared_ = std::move(o.shared_);
    }
    return *this;
}
PtyMaster::~PtyMaster() {
    release();
}

void PtyMaster::release() {
    if (shared_) shared_->close_master();
    shared_.reset();
    close_fd(fd_);
}

Result<PtyWriter> PtyMaster::take_writer() {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    if (writer_taken_) return fail("cannot take writer more than once");
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(last_os_error());
    writer_taken_ = true;
    return PtyWriter(fd, shared_);
}

Result<PtyReader> PtyMaster::clone_reader() {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(last_os_error());
    return PtyReader(fd, shared_);
}

Result<PtyForeground> PtyMaster::foreground() const {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    pid_t group = ::tcgetpgrp(fd_);
    if (group < 0) return fail(last_os_error());
    PtyForeground out{group, {}};
    if (FILE* f = std::fopen(("/proc/" + std::to_string(group) + "/comm").c_str(), "re")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, f)) out.name = buf;
        std::fclose(f);
        while (!out.name.empty() && out.name.back() == '\n') out.name.pop_back();
    }
    return out;
}

std::optional<std::filesystem::path> pty_process_cwd(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    // A readlink, cheap enough to ask at every command end. A directory that
    // was removed reads with a " (deleted)" tail and is no place to start in.
    std::error_code ec;
    auto dir = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec || !dir.is_absolute() || !is_existing_dir(dir)) return std::nullopt;
    return dir;
}

Status PtyMaster::resize(const PtySize& size) {
    if (fd_ < 0) return fail(os_error_text(EBADF));
    winsize ws = to_winsize(size);
    if (::ioctl(fd_, TIOCSWINSZ, &ws) != 0) return fail(last_os_error());
    return {};
}

// ---- open and spawn

Result<PtyPair> pty_open(const PtySize& size) {
    // posix_openpt rather than openpty: both ends are close-on-exec from the
    // start, so a program started meanwhile by another thread inherits neither.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return fail(last_os_error());
    auto fail_with = [&](int err) -> Result<PtyPair> {
        ::close(master);
        return fail(os_error_text(err));
    };
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return fail_with(errno);
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) return fail_with(errno);
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return fail_with(errno);
    winsize ws = to_winsize(size);
    if (::ioctl(master, TIOCSWINSZ, &ws) != 0) {
        int e = errno;
        ::close(slave);
        return fail_with(e);
    }
    // Non-blocking so a reader can also watch for the master's release;
    // the writer waits for room itself.
    int fl = ::fcntl(master, F_GETFL);
    if (fl < 0 || ::fcntl(master, F_SETFL, fl | O_NONBLOCK) != 0) {
        int e = errno;
        ::close(slave);
        return fail_with(e);
    }
    auto shared = std::make_shared<PtyShared>();
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(slave);
        return fail_with(e);
    }
    shared->wake_read = wake[0];
    shared->wake_write = wake[1];
    PtyPair pair;
    pair.master = PtyMaster(master, std::move(shared));
    pair.slave = PtySlave(slave, name);
    return pair;
}

Result<PtyChild> pty_spawn(const PtyCommand& command, const PtySlave& slave) {
    if (slave.fd() < 0) return fail(os_error_text(EBADF));
    if (auto s = check_start_texts(command.program(), command.args(), command.cwd()); !s)
        return fail(s.error());
    auto path = resolve_program(command.program());
    if (!path) return fail(path.error());

    std::optional<std::filesystem::path> dir;
    if (command.cwd() && is_existing_dir(*command.cwd())) {
        dir = command.cwd();
    } else if (auto home = user_profile_dir(); home && is_existing_dir(*home)) {
        dir = home;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The new session leader opens the slave by name without O_NOCTTY, which
    // makes it the controlling terminal, as login shells and job control need.
    posix_spawn_file_actions_addopen(&fa, 0, slave.name().c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    if (dir) posix_spawn_file_actions_addchdir_np(&fa, dir->c_str());

    const posix::SpawnAttr attr(POSIX_SPAWN_SETSID);

    // argv[0] is the name as given, unless it was mapped to another program.
    std::string argv0 = command.program();
    {
        auto slash = argv0.find_last_of("/\\");
        std::string given_base = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
        if (given_base != path->filename().string()) argv0 = path->filename().string();
    }
    std::vector<std::string> storage{argv0};
    for (const auto& a : command.args()) storage.push_back(a);
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Every program on one of our terminals, whoever started us, is told
    // what terminal it drives.
    std::vector<std::string> env_storage = posix::terminal_environment(environ);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path->c_str(), &fa, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return fail(os_error_text(rc));
    return PtyChild(pid, std::move(*path));
}

}  // namespace ulvaro::platform
