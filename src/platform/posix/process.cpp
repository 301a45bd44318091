#include "platform/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "core/os_error.hpp"
#include "platform/posix/proc_table.hpp"
#include "platform/posix/spawn_attr.hpp"
#include "platform/shells.hpp"
#include "platform/streams.hpp"

extern char** environ;

namespace ulvaro::platform {
namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ends_with_exe(const std::string& name) {
    return name.size() > 4 && lower(name.substr(name.size() - 4)) == ".exe";
}

// The last path component, with either separator.
std::string base_name(const std::string& name) {
    auto pos = name.find_last_of("/\\");
    return pos == std::string::npos ? name : name.substr(pos + 1);
}

bool is_windows_shell(const std::string& name) {
    const std::string b = lower(base_name(name));
    return b == "powershell.exe" || b == "pwsh.exe" || b == "cmd.exe";
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

ExitStatus status_from_wait(int st) {
    ExitStatus s;
    if (WIFSIGNALED(st)) {
        s.signaled = true;
        s.code = 128u + static_cast<std::uint32_t>(WTERMSIG(st));
    } else if (WIFEXITED(st)) {
        s.code = static_cast<std::uint32_t>(WEXITSTATUS(st));
    }
    return s;
}

// A child of its own process group and everything it started there, so
// nothing keeps running or keeps our pipes open.
void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

struct CArgv {
    std::vector<std::string> storage;
    std::vector<char*> ptrs;
    CArgv(const std::string& argv0, const std::vector<std::string>& args) {
        storage.reserve(args.size() + 1);
        storage.push_back(argv0);
        for (const auto& a : args) storage.push_back(a);
        for (auto& s : storage) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    char** get() { return ptrs.data(); }
};

// The process group a child is put in: ours, a new one it leads, or one
// that exists already.
constexpr pid_t kOurGroup = -1;
constexpr pid_t kNewGroup = 0;

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

Status make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error());
    return {};
}

// Spawns with stdin/stdout/stderr bound to the given descriptors (-1: the
// null device). Descriptors are CLOEXEC in the parent; dup2 clears that in
// the child only.
Result<pid_t> spawn_with(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options, int in_fd, int out_fd, int err_fd,
                         pid_t group) {
    // Programs also run without main (tests): a pipe to a child that ends
    // early must fail the write, not end us.
    ignore_broken_pipes();
    if (auto s = check_start_texts(program, args, options.cwd); !s) return fail(s.error());
    auto path = resolve_program(program);
    if (!path) return fail(path.error());
    if (options.cwd) {
        // A missing directory is a start failure, as the system would report it.
        struct stat st {};
        if (::stat(options.cwd->c_str(), &st) != 0) return fail(last_os_error());
        if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
    }
    FileActions fa;
    const int fds[3] = {in_fd, out_fd, err_fd};
    for (int target = 0; target < 3; ++target) {
        if (fds[target] >= 0)
            posix_spawn_file_actions_adddup2(&fa.fa, fds[target], target);
        else
            posix_spawn_file_actions_addopen(&fa.fa, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa.fa, options.cwd->c_str());
    const posix::SpawnAttr attr(group == kOurGroup ? 0 : POSIX_SPAWN_SETPGROUP, group);
    // argv[0] is the name as given, unless it was mapped to another program.
    std::string argv0 = program;
    if (base_name(program) != path->filename().string()) argv0 = path->filename().string();
    CArgv argv(argv0, args);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path->c_str(), &fa.fa, attr.get(), argv.get(), environ);
    if (rc != 0) return fail(os_error_text(rc));
    return pid;
}

Result<ExitStatus> wait_pid(pid_t pid) {
    int st = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &st, 0);
        if (r == pid) return status_from_wait(st);
        if (r < 0 && errno == EINTR) continue;
        return fail(last_os_error());
    }
}

void set_nonblocking(int fd) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Parent pid of every process in /proc.
std::map<pid_t, pid_t> parent_map() {
    std::map<pid_t, pid_t> out;
    for (const auto& p : posix::proc_table()) out[p.pid] = p.ppid;
    return out;
}

}  // namespace

namespace {

// The first path where `name` would be looked for that passes `accept`:
// the name itself when it holds a slash, else each PATH directory joined
// with it, in order.
template <class Accept>
std::optional<std::string> first_candidate(const std::string& name, Accept&& accept) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (accept(name)) return name;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    std::string path_list = env ? env : "/bin:/usr/bin";  // execvp's default
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path_list.find(':', start);
        std::string_view dir = std::string_view(path_list).substr(
            start, end == std::string::npos ? std::string_view::npos : end - start);
        if (dir.empty()) dir = std::string_view(".");  // an empty entry is the current directory
        std::string candidate;
        candidate.reserve(dir.size() + 1 + name.size());
        candidate.append(dir).append(1, '/').append(name);
        if (accept(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
    if (auto p = first_candidate(name, is_executable_file)) return std::filesystem::path(*p);
    return std::nullopt;
}

Status check_start_texts(const std::string& program, const std::vector<std::string>& args,
                         const std::optional<std::filesystem::path>& cwd) {
    auto holds_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
    if (holds_nul(program)) return fail("program contains a NUL byte");
    for (const auto& a : args)
        if (holds_nul(a)) return fail("argument contains a NUL byte");
    if (cwd && holds_nul(cwd->native())) return fail("working directory contains a NUL byte");
    return {};
}

Result<std::filesystem::path> resolve_program(const std::string& name) {
    if (auto p = find_program(name)) return *p;
    const std::string bare = ends_with_exe(name) ? name.substr(0, name.size() - 4) : name;
    if (bare != name) {
        if (auto p = find_program(bare)) return *p;
    }
    if (is_windows_shell(name)) return login_shell();
    // As execvp tells them apart: a file that is there but may not be run
    // is not a missing one.
    if (first_candidate(name, path_exists) || (bare != name && first_candidate(bare, path_exists)))
        return fail(os_error_text(EACCES));
    return fail(os_error_text(ENOENT));
}

namespace {

Result<ProcessOutput> run_to_end(const std::string& program, const std::vector<std::string>& args,
                                 const RunOptions& options,
                                 std::optional<std::chrono::milliseconds> time_limit) {
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (auto s = make_pipe(out_pipe); !s) return fail(s.error());
    if (auto s = make_pipe(err_pipe); !s) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return fail(s.error());
    }
    if (options.stdin_data) {
        if (auto s = make_pipe(in_pipe); !s) {
            for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
            return fail(s.error());
        }
    }
    const bool limited = time_limit.has_value();
    auto pid = spawn_with(program, args, options, in_pipe[0], out_pipe[1], err_pipe[1],
                          limited ? kNewGroup : kOurGroup);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(in_pipe[0]);
    if (!pid) {
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        close_fd(in_pipe[1]);
        return fail(pid.error());
    }

    ProcessOutput result;
    const std::string input = options.stdin_data.value_or("");
    std::size_t written = 0;
    if (in_pipe[1] >= 0) {
        set_nonblocking(in_pipe[1]);
        if (input.empty()) close_fd(in_pipe[1]);
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0], in_fd = in_pipe[1];
    const auto deadline =
        std::chrono::steady_clock::now() + time_limit.value_or(std::chrono::milliseconds{});
    char buf[65536];
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        int wait_ms = -1;
        if (limited) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                kill_group(*pid);
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd pfd[3];
        int n = 0;
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out_fd >= 0) {
            idx_out = n;
            pfd[n++] = {out_fd, POLLIN, 0};
        }
        if (err_fd >= 0) {
            idx_err = n;
            pfd[n++] = {err_fd, POLLIN, 0};
        }
        if (in_fd >= 0) {
            idx_in = n;
            pfd[n++] = {in_fd, POLLOUT, 0};
        }
        int r = ::poll(pfd, static_cast<nfds_t>(n), wait_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) continue;
        auto drain = [&](int idx, int& fd, std::string& sink) {
            if (idx < 0 || !(pfd[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0) {
                sink.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close_fd(fd);
            }
        };
        drain(idx_out, out_fd, result.out);
        drain(idx_err, err_fd, result.err);
        if (idx_in >= 0 && (pfd[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // A child that stops reading early just does not get the rest.
            if ((w < 0 && errno != EINTR && errno != EAGAIN) || written >= input.size())
                close_fd(in_fd);
        }
    }
    close_fd(out_fd);
    close_fd(err_fd);
    close_fd(in_fd);
    // A program may close its outputs and keep running: the limit holds
    // for the wait too.
    while (limited && !result.timed_out) {
        int st = 0;
        pid_t r = ::waitpid(*pid, &st, WNOHANG);
        if (r == *pid) {
            result.status = status_from_wait(st);
            return result;
        }
        if (r < 0 && errno != EINTR) return fail(last_os_error());
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_group(*pid);
            result.timed_out = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    auto st = wait_pid(*pid);
    if (!st) return fail(st.error());
    result.status = *st;
    return result;
}

}  // namespace

Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const RunOptions& options) {
    return run_to_end(program, args, options, std::nullopt);
}

Result<ProcessOutput> run_program_within(std::chrono::milliseconds limit,
                                         const std::string& program,
                                         const std::vector<std::string>& args,
                                         const RunOptions& options) {
    return run_to_end(program, args, options, limit);
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      group_(std::exchange(o.group_, -1)),
      guard_(std::exchange(o.guard_, -1)),
      reaped_(std::exchange(o.reaped_, std::nullopt)) {}

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        end();
        pid_ = std::exchange(o.pid_, -1);
        in_ = std::exchange(o.in_, -1);
        out_ = std::exchange(o.out_, -1);
        err_ = std::exchange(o.err_, -1);
        group_ = std::exchange(o.group_, -1);
        guard_ = std::exchange(o.guard_, -1);
        reaped_ = std::exchange(o.reaped_, std::nullopt);
    }
    return *this;
}

Child::~Child() {
    end();
}

void Child::end() {
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    if (group_ > 0) ::kill(-group_, SIGKILL);
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);  // in case it left the group
        (void)wait_pid(pid_);
    }
    if (group_ > 0) (void)wait_pid(group_);
    close_fd(guard_);
    pid_ = group_ = -1;
    reaped_.reset();
}

int Child::take_stderr() {
    return std::exchange(err_, -1);
}
int Child::take_stdout() {
    return std::exchange(out_, -1);
}
void Child::close_stdin() {
    close_fd(in_);
}

Result<std::optional<ExitStatus>> Child::try_wait() {
    if (reaped_) return reaped_;
    if (pid_ <= 0) return fail(os_error_text(ECHILD));
    int st = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == 0) return std::optional<ExitStatus>();
        if (r == pid_) {
            reaped_ = status_from_wait(st);
            return reaped_;
        }
        if (errno == EINTR) continue;
        return fail(last_os_error());
    }
}

Result<ExitStatus> Child::wait() {
    if (reaped_) return *reaped_;
    if (pid_ <= 0) return fail(os_error_text(ECHILD));
    close_stdin();  // a child reading its input to the end must see it end
    auto st = wait_pid(pid_);
    if (st) reaped_ = *st;
    return st;
}

Status Child::kill() {
    if (pid_ <= 0) return fail(os_error_text(ESRCH));
    // The guard leads the group until we reap it, so the group's id cannot
    // have been reused meanwhile.
    if (group_ > 0) ::kill(-group_, SIGKILL);
    if (reaped_) return {};
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(last_os_error());
    return {};
}

namespace {

// Leads a child's process group and ends the whole group, itself included,
// once its standard input reports end of file. The pipe's write end is ours
// alone (close-on-exec), so that happens when this process ends, however it
// ends; the guard ignores every signal that can be ignored. A parent-death
// signal would not do: it reaches only the child, not what the child
// started, and it comes when the thread that forked ends, not the process.
constexpr const char* kGroupGuard =
    "trap '' HUP INT QUIT TERM; while read -r line; do :; done; kill -s KILL 0";

struct GroupGuard {
    pid_t pid;
    int fd;  // the pipe's write end
};

Result<GroupGuard> start_group_guard() {
    int p[2];
    if (auto s = make_pipe(p); !s) return fail(s.error());
    RunOptions options;
    options.cwd = "/";  // holds no folder of ours busy
    auto pid = spawn_with("/bin/sh", {"-c", kGroupGuard}, options, p[0], -1, -1, kNewGroup);
    ::close(p[0]);
    if (!pid) {
        ::close(p[1]);
        return fail(pid.error());
    }
    return GroupGuard{*pid, p[1]};
}

}  // namespace

Result<Child> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
    // Resolved first, so a missing program fails with its own text.
    if (auto path = resolve_program(program); !path) return fail(path.error());
    Child c;  // ends the guard again on every way out but success
    auto guard = start_group_guard();
    if (!guard) return fail(guard.error());
    c.group_ = guard->pid;
    c.guard_ = guard->fd;
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    auto cleanup = [&] {
        for (int* p : {in_pipe, out_pipe, err_pipe}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
        if (auto s = make_pipe(p); !s) {
            cleanup();
            return fail(s.error());
        }
    }
    auto pid = spawn_with(program, args, options, in_pipe[0], out_pipe[1], err_pipe[1], c.group_);
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (!pid) {
        cleanup();
        return fail(pid.error());
    }
    c.pid_ = *pid;
    c.in_ = std::exchange(in_pipe[1], -1);
    c.out_ = std::exchange(out_pipe[0], -1);
    c.err_ = std::exchange(err_pipe[0], -1);
    if (auto s = options.stdin_data; s && !s->empty()) {
        // What fits the pipe now; a child that reads nothing must not block us.
        set_nonblocking(c.in_);
        (void)!::write(c.in_, s->data(), s->size());
        int fl = ::fcntl(c.in_, F_GETFL);
        if (fl >= 0) ::fcntl(c.in_, F_SETFL, fl & ~O_NONBLOCK);
    }
    return c;
}

Status spawn_detached_program(const std::string& program, const std::vector<std::string>& args) {
    ignore_broken_pipes();
    if (auto s = check_start_texts(program, args, std::nullopt); !s) return s;
    auto path = resolve_program(program);
    if (!path) return fail(path.error());
    const std::string exe = path->string();
    CArgv argv(
        base_name(program) == path->filename().string() ? program : path->filename().string(),
        args);
    int err_pipe[2];
    if (auto s = make_pipe(err_pipe); !s) return fail(s.error());

    // Double fork: the middle process exits at once and is reaped here; the
    // grandchild is adopted by init, so no zombie remains. Only async-signal-
    // safe calls after fork.
    pid_t mid = ::fork();
    if (mid < 0) {
        int e = errno;
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        return fail(os_error_text(e));
    }
    if (mid == 0) {
        ::close(err_pipe[0]);
        ::setsid();
        pid_t gc = ::fork();
        if (gc < 0) {
            int e = errno;
            (void)!::write(err_pipe[1], &e, sizeof e);
            ::_exit(127);
        }
        if (gc > 0) ::_exit(0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            if (null_fd > 2) ::close(null_fd);
        }
        ::execve(exe.c_str(), argv.get(), environ);
        int e = errno;
        (void)!::write(err_pipe[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    (void)wait_pid(mid);
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(err_pipe[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(err_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) return fail(os_error_text(child_errno));
    return {};
}

Status open_url(const std::string& url) {
    return spawn_detached_program("xdg-open", {url});
}

namespace {

bool holds_this_process(pid_t pid) {
    const pid_t self = ::getpid();
    if (pid == self || pid == ::getpgrp()) return true;
    auto parents = parent_map();
    std::set<pid_t> walked;
    for (pid_t p = self; p > 0 && walked.insert(p).second;) {
        auto it = parents.find(p);
        if (it == parents.end()) break;
        p = it->second;
        if (p == pid) return true;
    }
    return false;
}

// Threads of a process other than its first, which may outlive it.
bool has_other_threads(pid_t pid) {
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!d) return false;
    int n = 0;
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n > 1;
}

// Whether any of `pids` still runs. A zombie has closed its files and sockets,
// but only once its last thread has ended: a leader that is a zombie while
// other threads still exit keeps them open.
bool any_running(const std::set<pid_t>& pids) {
    for (const auto& p : posix::proc_table()) {
        if (!pids.count(p.pid)) continue;
        if ((p.state != 'Z' && p.state != 'X') || has_other_threads(p.pid)) return true;
    }
    return false;
}

}  // namespace

Result<ExitStatus> kill_process_tree(std::uint32_t pid_u) {
    const pid_t root = static_cast<pid_t>(pid_u);
    if (root <= 0) return ExitStatus{128, false};
    // Freezing a tree that holds us would stop us too, for good: refuse our
    // own pid, our ancestors and the leader of our group, as access denied.
    if (holds_this_process(root)) return ExitStatus{1, false};
    // Freeze the tree first so nothing forks while it is collected; rescan
    // until no new member appears.
    if (::kill(root, SIGSTOP) != 0) {
        // Like taskkill: 128 for no such process, 1 when access is denied.
        return ExitStatus{errno == ESRCH ? 128u : 1u, false};
    }
    std::vector<pid_t> order{root};  // parents before children
    std::set<pid_t> seen{root};
    for (bool grew = true; grew;) {
        grew = false;
        auto parents = parent_map();
        for (const auto& [pid, ppid] : parents) {
            if (seen.count(ppid) && !seen.count(pid) && pid != ::getpid()) {
                ::kill(pid, SIGSTOP);
                seen.insert(pid);
                order.push_back(pid);
                grew = true;
            }
        }
    }
    bool denied = false;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (::kill(*it, SIGKILL) != 0 && errno == EPERM) denied = true;
    }
    // One of ours: reap it so it leaves no zombie.
    int st = 0;
    while (::waitpid(root, &st, 0) < 0 && errno == EINTR) {
    }
    // Answer once the tree is gone, so a caller that looks again (at the
    // listening sockets, say) no longer sees it; bounded, as a process in
    // uninterruptible sleep dies only when its wait ends.
    const auto deadline = std::chrono::steady_clock::now() + kKillTreeSettle;
    while (any_running(seen) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ExitStatus{denied ? 1u : 0u, false};
}

std::string_view kill_tree_name() {
    return "kill";
}

std::uint32_t current_pid() {
    return static_cast<std::uint32_t>(::getpid());
}

std::string program_file_name(std::string_view bare) {
    return std::string(bare);
}

}  // namespace ulvaro::platform
