/*
 * Exercises the platform process layer with real child processes: program lookup with its
 * Windows-name fallbacks, the shell list, run_program and run_program_within collecting output,
 * spawn_piped Child handles, detached starts and tree kills. Helpers read /proc to count open
 * descriptors and to tell whether a pid still runs. They also poll a condition until a deadline
 * and parse the pids a shell prints, so a test can check that grandchildren end too. EnvVar
 * changes one environment variable for a scope and restores it afterwards.
 */
#include "platform/process.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/shells.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro::platform;
using ulvaro::test::TempDir;

namespace {

// Counts the entries of /proc/self/fd except the dot entries. The DIR's own descriptor is counted
// on every call, so counts taken before and after a call compare evenly.
int open_fd_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// Running: neither gone nor an ended process waiting for its new parent to reap it.
bool alive(pid_t pid) {
    // A missing stat file means the pid no longer exists.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The state letter sits two characters after the last ')', which closes the command name.
    // Searching from the end keeps a ')' inside the name from misleading the parse.
    auto rp = line.rfind(')');
    // Only state 'Z' counts as ended; a line that cannot be parsed counts as running.
    return rp == std::string::npos || rp + 2 >= line.size() || line[rp + 2] != 'Z';
}

template <class F>
bool eventually(F&& cond, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Polls every 10 ms until the deadline, then checks once more, so a condition that turns true
    // right at the end still passes.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// Reads pids the shell printed, one per line, from a pipe.
std::vector<pid_t> read_pids(int fd, std::size_t count) {
    std::string text;
    char buf[256];
    // Stops at `count` newlines or when the pipe closes or fails, so it can return fewer pids than
    // asked; callers check the size.
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < count) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    std::vector<pid_t> pids;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        // "12\n34\n" gives {12, 34}, and a last line without a newline is still parsed because
        // substr takes the rest when nl is npos.
        pids.push_back(static_cast<pid_t>(std::stol(text.substr(pos, nl - pos))));
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return pids;
}

// Remembers the variable's old value, then sets `value` or unsets the variable for nullptr. The
// destructor restores the old value or unsets it again.
struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(std::string n, const char* value) : name(std::move(n)) {
        if (const char* v = getenv(name.c_str())) old = v;
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    ~EnvVar() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

}  // namespace

TEST(Process, ResolvesNamesTheWayTheLaunchersNeed) {
    // SHELL is pinned so that Windows shell names have a known fallback.
    EnvVar shell("SHELL", "/bin/bash");
    auto sh = find_program("sh");
    ASSERT_TRUE(sh);
    EXPECT_EQ(resolve_program("sh.exe").value(), *sh);
    EXPECT_EQ(resolve_program("/bin/sh").value(), std::filesystem::path("/bin/sh"));
    for (const char* win : {"powershell.exe", "pwsh.exe", "cmd.exe", "CMD.EXE"}) {
        // Strips the four-character suffix, so "pwsh.exe" becomes "pwsh". A name whose stripped
        // form exists here is skipped, since it need not map to SHELL.
        if (find_program(std::string(win).substr(0, std::string(win).size() - 4))) continue;
        EXPECT_EQ(resolve_program(win).value(), std::filesystem::path("/bin/bash")) << win;
    }
    EXPECT_EQ(resolve_program("no-such-program-here").error(),
              "No such file or directory (os error 2)");
    EXPECT_EQ(resolve_program("no-such-program-here.exe").error(),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(find_program(""));
}

TEST(Process, WindowsShellFallsBackToTheAccountsShellWithoutShell) {
    EnvVar shell("SHELL", nullptr);
    if (find_program("cmd")) GTEST_SKIP();
    const passwd* pw = getpwuid(getuid());
    // The account's shell from the password database counts only if find_program finds it;
    // otherwise both calls must fall back to /bin/sh.
    auto expected = pw && pw->pw_shell && *pw->pw_shell ? find_program(pw->pw_shell) : std::nullopt;
    EXPECT_EQ(resolve_program("cmd.exe").value(), expected.value_or("/bin/sh"));
    EXPECT_EQ(login_shell(), expected.value_or("/bin/sh"));
}

TEST(Shells, LoginShellFirstThenTheListedOnesThatExist) {
    TempDir dir;
    auto own = dir / "myshell";
    ulvaro::test::write_file(own, "#!/bin/sh\n");
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);
    EnvVar shell("SHELL", own.c_str());
    // Expected order: the SHELL program first, then each absolute entry of /etc/shells that
    // find_program finds.
    std::vector<std::filesystem::path> expected{own};
    std::ifstream in("/etc/shells");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '/' && find_program(line)) expected.emplace_back(line);
    EXPECT_EQ(own_shells(), expected);
    EXPECT_EQ(shell_title(own), "myshell");
    EXPECT_EQ(shell_title("/usr/bin/bash"), "bash");
}

TEST(Process, RunCollectsBothStreamsWithoutDeadlock) {
    int fds_before = open_fd_count();
    // Two megabytes on each stream: far beyond a pipe's buffer.
    auto r = run_program(
        "sh", {"-c", "head -c 2000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 3"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out.size(), 2000000u);
    EXPECT_EQ(r->err.size(), 2000000u);
    EXPECT_EQ(r->status.code, 3u);
    EXPECT_FALSE(r->status.success());
    // Equal counts show that every pipe end opened for the run was closed again.
    EXPECT_EQ(open_fd_count(), fds_before);
}

TEST(Process, RunFeedsStdinAndHonoursCwd) {
    TempDir dir;
    // 1 MiB of input is more than a pipe buffer, so feeding stdin must overlap with reading the
    // output.
    std::string big(1 << 20, 'x');
    auto r = run_program("cat", {}, {.cwd = std::nullopt, .stdin_data = big});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, big);

    auto nul = run_program("cat", {});
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->out, "");  // the null device, not our own stdin
    EXPECT_TRUE(nul->status.success());

    auto pwd = run_program("pwd", {}, {.cwd = dir.path(), .stdin_data = std::nullopt});
    ASSERT_TRUE(pwd);
    // pwd prints the resolved folder, so the temporary path is canonicalised before comparing.
    EXPECT_EQ(pwd->out, std::filesystem::canonical(dir.path()).string() + "\n");

    auto missing = run_program("pwd", {}, {.cwd = dir / "absent", .stdin_data = std::nullopt});
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Process, RunReportsStartFailureAndSignals) {
    int fds_before = open_fd_count();
    EXPECT_EQ(run_program("no-such-program-here", {}).error(),
              "No such file or directory (os error 2)");
    // A failed start must close the pipes it opened too.
    EXPECT_EQ(open_fd_count(), fds_before);

    auto r = run_program("sh", {"-c", "kill -TERM $$"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status.signaled);
    // A signal death reports 128 plus the signal number, e.g. 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(r->status.code, 128u + SIGTERM);
}

TEST(Process, RunWithinALimitEndsAHangingProgramAndWhatItStarted) {
    struct Case {
        const char* script;
        bool times_out;
    } cases[] = {
        // Keeps our pipes open through what it started.
        {"sleep 600 & echo $!; wait", true},
        // Closes its outputs and goes on running.
        {"sleep 600 >/dev/null 2>&1 & echo $!; exec >/dev/null 2>&1; wait", true},
        {"echo $$", false},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto r = run_program_within(std::chrono::milliseconds(300), "sh", {"-c", c.script});
        ASSERT_TRUE(r) << r.error();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.script;
        EXPECT_EQ(r->timed_out, c.times_out) << c.script;
        EXPECT_EQ(r->status.success(), !c.times_out) << c.script;
        // Each script prints a pid before the limit can hit: the background sleep's for the first
        // two cases, the shell's own for the last.
        ASSERT_FALSE(r->out.empty()) << c.script;  // what came before the limit is kept
        const pid_t started = static_cast<pid_t>(std::stol(r->out));
        // For the timed-out cases the background sleep must end too, not only the shell.
        EXPECT_TRUE(eventually([&] { return !alive(started); })) << c.script;
    }
}

TEST(Process, ChildKillReachesItsWholeGroup) {
    // Prints the background sleep's pid, while the foreground sleep keeps the shell running.
    auto c = spawn_piped("sh", {"-c", "sleep 100 & echo $!; sleep 100"});
    ASSERT_TRUE(c) << c.error();
    auto pids = read_pids(c->stdout_fd(), 1);
    ASSERT_EQ(pids.size(), 1u);
    // try_wait gives nullopt while the child still runs.
    EXPECT_EQ(c->try_wait().value(), std::nullopt);
    ASSERT_TRUE(c->kill());
    auto st = c->wait();
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->signaled);
    EXPECT_EQ(st->code, 128u + SIGKILL);
    // try_wait after wait gives the same status again.
    EXPECT_EQ(c->try_wait().value(), st);
    EXPECT_TRUE(eventually([&] { return !alive(pids[0]); }));
    EXPECT_TRUE(c->kill());  // after reaping: harmless
}

TEST(Process, ChildGroupEndsWithItsOwner) {
    // The server and a job it started, as one line each on its output.
    const std::vector<std::string> script = {"-c", "sleep 100 & echo $!; echo $$; wait"};
    struct Case {
        const char* how;
        bool owner_killed;  // else the owner drops the Child
    };
    for (const Case c :
         {Case{"the Child is destroyed", false}, Case{"its owner is killed", true}}) {
        SCOPED_TRACE(c.how);
        std::vector<pid_t> pids;
        if (!c.owner_killed) {
            auto child = spawn_piped("sh", script);
            ASSERT_TRUE(child) << child.error();
            // The Child is destroyed at the end of this block, before the checks below run.
            pids = read_pids(child->stdout_fd(), 2);
        } else {
            // An owner of its own that we can kill: the guard's pipe is its alone.
            int report[2];
            ASSERT_EQ(pipe(report), 0);
            const pid_t owner = fork();
            ASSERT_GE(owner, 0);
            // The forked owner spawns the shell, reports both pids through the pipe, then pauses
            // until it is killed.
            if (owner == 0) {
                close(report[0]);
                auto child = spawn_piped("sh", script);
                if (!child) _exit(1);
                auto got = read_pids(child->stdout_fd(), 2);
                std::string text;
                for (pid_t p : got) text += std::to_string(p) + "\n";
                if (write(report[1], text.data(), text.size()) != ssize_t(text.size())) _exit(1);
                for (;;) pause();
            }
            // With our write end closed, read_pids sees end of file if the owner exits before
            // writing.
            close(report[1]);
            pids = read_pids(report[0], 2);
            close(report[0]);
            kill(owner, SIGKILL);
            int st;
            ASSERT_EQ(waitpid(owner, &st, 0), owner);
        }
        ASSERT_EQ(pids.size(), 2u);
        for (pid_t p : pids) EXPECT_TRUE(eventually([&] { return !alive(p); })) << p;
        // Both pids have been checked by now, so this only matters when a check failed.
        for (pid_t p : pids) kill(p, SIGKILL);  // never left behind by a failure
    }
}

TEST(Process, ChildPipesTalk) {
    auto c = spawn_piped("sh", {"-c", "read line; echo got $line; echo oops >&2"});
    ASSERT_TRUE(c);
    ASSERT_EQ(write(c->stdin_fd(), "hi\n", 3), 3);
    // close_stdin gives `read` its end of input after the line.
    c->close_stdin();
    int out = c->take_stdout();
    // The taken descriptors belong to the test, which closes them below.
    int err = c->take_stderr();
    std::string o, e;
    char buf[64];
    // Reading stdout to its end before stderr is fine here, because stderr carries five bytes,
    // well inside a pipe buffer.
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) o.append(buf, static_cast<size_t>(n));
    for (ssize_t n; (n = read(err, buf, sizeof buf)) > 0;) e.append(buf, static_cast<size_t>(n));
    close(out);
    close(err);
    EXPECT_EQ(o, "got hi\n");
    EXPECT_EQ(e, "oops\n");
    EXPECT_TRUE(c->wait().value().success());
    EXPECT_EQ(spawn_piped("no-such-program-here", {}).error(),
              "No such file or directory (os error 2)");
}

TEST(Process, DetachedProgramLeavesNoZombie) {
    TempDir dir;
    auto marker = dir / "pid";
    ASSERT_TRUE(spawn_detached_program(
        "sh", {"-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", marker.string()}));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
    pid_t pid = static_cast<pid_t>(std::stol(ulvaro::test::read_file(marker)));
    // Not our child: nothing of ours is left to reap.
    int st;
    // waitpid on a pid that is not our child fails with ECHILD.
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(spawn_detached_program("no-such-program-here", {}).error(),
              "No such file or directory (os error 2)");
}

TEST(Process, KillProcessTreeEndsDescendants) {
    // The tree leaves our process group, as a server started elsewhere would.
    auto c =
        spawn_piped("sh", {"-c", "sh -c 'sleep 100 & echo $!; wait' & sleep 100 & echo $!; wait"});
    ASSERT_TRUE(c);
    auto pids = read_pids(c->stdout_fd(), 2);
    ASSERT_EQ(pids.size(), 2u);
    // kill_process_tree takes the pid as an unsigned 32-bit number.
    auto st = kill_process_tree(static_cast<std::uint32_t>(c->pid()));
    ASSERT_TRUE(st) << st.error();
    EXPECT_TRUE(st->success());
    // Gone by the time it answers, not some time later.
    for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p;
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(c->pid())));  // reaped

    // A pid that is not running, like taskkill's "not found".
    pid_t gone = c->pid();
    auto none = kill_process_tree(static_cast<std::uint32_t>(gone));
    ASSERT_TRUE(none);
    // A pid that no longer runs gives code 128.
    EXPECT_EQ(none->code, 128u);
    // Asking to kill the test's own process gives code 1.
    EXPECT_EQ(kill_process_tree(current_pid()).value().code, 1u);
    EXPECT_EQ(current_pid(), static_cast<std::uint32_t>(getpid()));
}
