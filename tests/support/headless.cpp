/*
 * Starts ulvaro-headless as a child with three pipes and exchanges one JSON object per line with
 * it. send writes an id-tagged request under write_mutex_, while a stdout reader thread splits the
 * output into lines and handle_line files each one into replies_, channels_ or events_ under
 * mutex_, then wakes changed_. reply, wait_channel, wait_event and wait_exit wait on that
 * condition variable, and each of them also gives up once stdout_closed_ is set. A second reader
 * collects standard error when asked to. The destructor closes input, waits for the exit or kills
 * the process, then stops and joins the readers.
 */
#include "support/headless.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/posix/spawn_attr.hpp"

extern char** environ;

namespace ulvaro::test {
namespace {

// Merges the environment in a map keyed by name, so later writes win: environ first, then
// XDG_DATA_HOME, then the overrides. Entries without '=' are skipped, and a name whose value is an
// empty optional is dropped, so extra {("HOME", nullopt)} removes HOME. The map also leaves the
// result sorted by name.
std::vector<std::string> build_env(const std::filesystem::path& data_home,
                                   const HeadlessShell::Env& extra) {
    std::map<std::string, std::optional<std::string>> vars;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    vars["XDG_DATA_HOME"] = data_home.string();
    for (const auto& [k, v] : extra) vars[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : vars)
        if (v) out.push_back(k + "=" + *v);
    return out;
}

}  // namespace

HeadlessShell::HeadlessShell(const std::filesystem::path& data_home, const Env& extra_env,
                             const HeadlessOptions& options) {
    int in[2], out[2], err[2];
    // Every pipe end is close-on-exec; the dup2 actions give the child its own copies as 0, 1 and
    // 2, and those copies do not carry the flag.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, options.cwd->c_str());
    // With a launcher, its first word is the program run and the back end's path becomes its last
    // argument; with none, the back end is run directly.
    std::vector<std::string> words = options.launcher;
    words.push_back(std::string(ULVARO_BINARY_DIR) + "/ulvaro-headless");
    const std::string& binary = words.front();
    std::vector<std::string> env = build_env(data_home, extra_env);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    char** argv = args.data();
    // As a desktop starts it: no signal ignored or blocked that the test
    // runner happens to ignore or block (a background job ignores SIGINT).
    const platform::posix::SpawnAttr attr;
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the first word is used as a path, with no PATH search.
    int rc = posix_spawn(&pid, binary.c_str(), &fa, attr.get(), argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child-side ends are already closed in both cases; on failure the parent's ends are
    // closed too and pid_ stays -1, so write_line refuses input and running() is false.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    pid_ = pid;
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // The readers start only after the descriptors are stored, since they use out_ and err_
    // through this.
    out_reader_ = std::thread([this] { read_stdout(); });
    // Closed shuts the reading end at once, so the child's writes to stderr fail; Unread keeps it
    // open but unread. Both set stderr_closed_ because no reader thread will ever set it, and
    // wait_exit waits for that flag.
    switch (options.stderr_mode) {
        case HeadlessOptions::Stderr::Read:
            err_reader_ = std::thread([this] { read_stderr(); });
            break;
        case HeadlessOptions::Stderr::Closed:
            ::close(err_);
            err_ = -1;
            [[fallthrough]];
        case HeadlessOptions::Stderr::Unread: stderr_closed_ = true; break;
    }
}

// Closing input lets the process finish on its own; it gets 10 s, then SIGKILL and another 10 s.
// stop_ is set only afterwards, so the readers can drain the output first; they notice stop_
// within about 100 ms and are then joined.
HeadlessShell::~HeadlessShell() {
    close_stdin();
    if (pid_ > 0 && !wait_exit(10s)) {
        ::kill(pid_, SIGKILL);
        wait_exit(10s);
    }
    stop_ = true;
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Loops over short writes and retries on EINTR; any other write error returns false. write_mutex_
// keeps whole lines from interleaving between threads and against close_stdin.
bool HeadlessShell::write_line(const std::string& line) {
    std::lock_guard lock(write_mutex_);
    if (in_ < 0) return false;
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(in_, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<std::string> HeadlessShell::call(std::string_view cmd, std::string_view args,
                                        std::chrono::milliseconds timeout) {
    return reply(send(cmd, args), timeout);
}

// Ids start at 1 and rise, so each call on one shell gets its own id. sent_ is filled before the
// write so that a timed-out reply can name the call. args is pasted in as is, so it must be JSON
// text for the line to parse. A failed write still returns the id, and reply then fails.
long long HeadlessShell::send(std::string_view cmd, std::string_view args) {
    long long id;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
        sent_[id] = std::string(cmd) + " " + std::string(args);
    }
    std::string line = "{\"id\":" + std::to_string(id) + ",\"cmd\":" + json::quote(cmd) +
                       ",\"args\":" + std::string(args) + "}\n";
    if (!write_line(line))
        ADD_FAILURE() << "headless shell is not accepting input (call " << cmd << ")";
    return id;
}

bool HeadlessShell::answered(long long id) const {
    std::lock_guard lock(mutex_);
    return replies_.count(id) > 0;
}

// Returns early once stdout has closed, without waiting out the timeout. The answer is removed
// when taken, so a second reply for the same id fails. Success gives the compact JSON of "ok", and
// failure gives the text of "err".
Result<std::string> HeadlessShell::reply(long long id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool got =
        changed_.wait_for(lock, timeout, [&] { return replies_.count(id) || stdout_closed_; });
    auto it = replies_.find(id);
    if (!got || it == replies_.end()) {
        ADD_FAILURE() << "no reply to " << sent_[id] << "\nstderr:\n" << stderr_;
        return fail("no reply");
    }
    auto [ok, text] = std::move(it->second);
    replies_.erase(it);
    sent_.erase(id);
    if (!ok) return fail(text);
    return text;
}

// Parses outside the lock, then files the line. An integer "id" becomes a reply, with "ok" taking
// precedence over "err", and a line with neither is dropped. Otherwise an integer "channel"
// appends its message, with "null" when the message is absent. Otherwise a string "event" appends
// the pair (name, payload). Both signed and unsigned integer kinds are read as long long.
void HeadlessShell::handle_line(const std::string& line) {
    auto v = json::parse(line);
    std::lock_guard lock(mutex_);
    if (!v || !v->is_object()) {
        ADD_FAILURE() << "headless shell wrote a line that is not a JSON object: " << line;
        return;
    }
    if (const json::Value* id = v->find("id"); id && id->is_integer()) {
        long long n =
            id->kind == json::Kind::Int ? id->int_value : static_cast<long long>(id->uint_value);
        if (const json::Value* ok = v->find("ok"))
            replies_[n] = {true, json::to_compact(*ok)};
        else if (const json::Value* err = v->find("err"))
            replies_[n] = {false, err->text};
    } else if (const json::Value* ch = v->find("channel"); ch && ch->is_integer()) {
        long long n =
            ch->kind == json::Kind::Int ? ch->int_value : static_cast<long long>(ch->uint_value);
        const json::Value* msg = v->find("message");
        channels_[n].push_back(msg ? json::to_compact(*msg) : "null");
    } else if (const json::Value* ev = v->find("event"); ev && ev->is_string()) {
        const json::Value* payload = v->find("payload");
        events_.emplace_back(ev->text, payload ? json::to_compact(*payload) : "null");
    } else {
        ADD_FAILURE() << "unexpected line from the headless shell: " << line;
    }
}

// A read that gives up once stop is set, in case a grandchild keeps the pipe open.
ssize_t HeadlessShell::read_some(int fd, char* buf, std::size_t size) {
    // Polls in 100 ms slices so stop_ is checked at least that often. Poll timeouts and EINTR go
    // round again; a read's result, including 0 at end of file or -1 on error, is returned as is.
    for (;;) {
        if (stop_) return 0;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) continue;
        ssize_t n = ::read(fd, buf, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// pending keeps a partial last line across reads, and each complete line goes to handle_line
// without its newline. For example, reads "a\nb" then "c\n" hand over "a" and then "bc". Waiters
// are woken after each read; end of file, an error or stop_ sets stdout_closed_.
void HeadlessShell::read_stdout() {
    std::string pending;
    char buf[65536];
    for (;;) {
        ssize_t n = read_some(out_, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            handle_line(pending.substr(start, nl - start));
        pending.erase(0, start);
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    stdout_closed_ = true;
    changed_.notify_all();
}

// Appends under mutex_, so stderr_text and reply's failure message always see a whole string.
void HeadlessShell::read_stderr() {
    char buf[65536];
    for (;;) {
        ssize_t n = read_some(err_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        stderr_.append(buf, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(mutex_);
    stderr_closed_ = true;
    changed_.notify_all();
}

std::vector<std::string> HeadlessShell::channel_messages(long long channel) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    return it == channels_.end() ? std::vector<std::string>{} : it->second;
}

// channels_[channel] creates an empty list for an unknown channel, so pred may first see an empty
// vector. The copy returned reflects the moment pred held, stdout closed or the timeout passed.
std::vector<std::string> HeadlessShell::wait_channel(
    long long channel, const std::function<bool(const std::vector<std::string>&)>& pred,
    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return pred(channels_[channel]) || stdout_closed_; });
    return channels_[channel];
}

std::vector<std::pair<std::string, std::string>> HeadlessShell::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// events_taken_ counts, per name, the events of that name already returned by this method, and
// seek looks for the next one in events_. For example, after two "x" events were taken, the third
// "x" is returned. taken rises only when an event is found, so a timeout leaves the next call
// looking for the same event. events() is not affected by this count.
std::optional<std::string> HeadlessShell::wait_event(std::string_view name,
                                                     std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::size_t& taken = events_taken_[std::string(name)];
    std::optional<std::string> found;
    auto seek = [&] {
        std::size_t seen = 0;
        for (const auto& [n, payload] : events_) {
            if (n != name) continue;
            if (seen++ == taken) {
                found = payload;
                return true;
            }
        }
        return stdout_closed_;
    };
    changed_.wait_for(lock, timeout, seek);
    if (found) ++taken;
    return found;
}

// Calling it again does nothing, and afterwards write_line returns false.
void HeadlessShell::close_stdin() {
    std::lock_guard lock(write_mutex_);
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// Reaps with WNOHANG every 10 ms until the deadline and caches the status in exit_status_, because
// a pid can be reaped only once. Any waitpid error other than EINTR gives no status.
std::optional<int> HeadlessShell::wait_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (exit_status_) return exit_status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A signal death is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Let the readers drain what the process wrote before it ended.
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 5s, [&] { return stdout_closed_ && stderr_closed_; });
            exit_status_ = code;
            return code;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string HeadlessShell::stderr_text() const {
    std::lock_guard lock(mutex_);
    return stderr_;
}

// False before a successful start and after wait_exit has seen the exit; a process that ended but
// has not been reaped yet still counts as running.
bool HeadlessShell::running() const {
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !exit_status_;
}

}  // namespace ulvaro::test
