/*
 * Exercises whole PTY sessions with real child processes (sh, cat, sleep, bash) through the
 * command dispatcher. The tests check session ids, exact error texts, how options are read, echo,
 * resizing, exit statuses, working directories, the controlling terminal, killing process groups,
 * behaviour after the session table's lock is poisoned, and leaks. Leak checks compare counts from
 * /proc (open fds, threads and unreaped children) before and after, so these tests need Linux.
 * Most tests wait with eventually and end each session with pty_kill.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/panic.hpp"
#include "json/write.hpp"
#include "pty/pty.hpp"
#include "pty_support.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
using test::CollectingChannel;
using test::eventually;
using test::PtyApp;

namespace {

// Builds pty_create options that run a script with sh -c. The script goes through json::quote so
// quotes in it survive; for example sh_options("sleep 30") gives
// {"command":"sh","args":["-c","sleep 30"],"cols":80,"rows":24}.
std::string sh_options(const std::string& script, int cols = 80, int rows = 24) {
    return R"({"command":"sh","args":["-c",)" + json::quote(script) + R"(],"cols":)" +
           std::to_string(cols) + R"(,"rows":)" + std::to_string(rows) + "}";
}

int count_entries(const char* dir) {
    int n = 0;
    DIR* d = opendir(dir);
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// Children of ours that have ended but were never reaped.
int zombie_children() {
    int zombies = 0;
    const std::string me = std::to_string(getpid());
    // Entries that are not processes have no stat file, so getline fails and they are skipped.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // The process name is in parentheses and may itself contain spaces or ')', so the last ')'
        // marks its end. For example, "123 (sleep) Z 456 ..." leaves "Z 456 ..." after rp + 2,
        // giving state Z and ppid 456.
        auto rp = line.rfind(')');
        if (rp == std::string::npos || rp + 4 > line.size()) continue;
        std::istringstream rest(line.substr(rp + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == me && state == "Z") ++zombies;
    }
    return zombies;
}

}  // namespace

TEST(PtySession, IdsCountFromOneAndFailedSpawnsUseTheirs) {
    // Resets the global counter so this test's ids start at 1 no matter which tests ran before.
    pty::next_session_id = 1;  // as in a freshly started program
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    EXPECT_EQ(app.create(sh_options("sleep 30"), out).value(), "\"1\"");
    EXPECT_EQ(app.create(sh_options("sleep 30"), out).value(), "\"2\"");
    // A failed spawn still takes an id, here 3.
    EXPECT_EQ(app.create(R"({"command":"no-such-program-xyz","cols":80,"rows":24})", out).error(),
              "failed to spawn no-such-program-xyz: No such file or directory (os error 2)");
    // Argument failures end the command before an id is taken.
    EXPECT_EQ(app.create(R"({"command":"sh","cols":80})", out).error(),
              "invalid args `options` for command `pty_create`: missing field `rows`");
    EXPECT_EQ(app.create(sh_options("sleep 30"), out).value(), "\"4\"");
    // Id 3 was never registered, so only the sessions that started are killed.
    for (const char* id : {"1", "2", "4"})
        EXPECT_EQ(app.call("pty_kill", std::string(R"({"sessionId":")") + id + "\"}").value(),
                  "null");
}

TEST(PtySession, StartsThatCannotRunSayWhy) {
    using namespace std::string_literals;
    test::TempDir dir;
    const auto plain = dir / "notes.txt";
    // Running this plain file is expected to fail with Permission denied.
    test::write_file(plain, "echo never\n");
    // Each NUL case's script would touch this file, so its absence afterwards shows that no
    // refused start ran anything.
    const std::string marker = (dir / "ran").string();
    const std::string touch = json::quote("touch '" + marker + "'");
    struct Case {
        std::string options;
        std::string error;
    } cases[] = {
        {R"({"command":)" + json::quote(plain.string()) + R"(,"cols":80,"rows":24})",
         "failed to spawn " + plain.string() + ": Permission denied (os error 13)"},
        {R"({"command":"no-such-program-xyz","cols":80,"rows":24})",
         "failed to spawn no-such-program-xyz: No such file or directory (os error 2)"},
        {R"({"command":"sh\u0000x","args":["-c",)" + touch + R"(],"cols":80,"rows":24})",
         "failed to spawn sh\0x: program contains a NUL byte"s},
        {R"({"command":"sh","args":["-c",)" + touch + R"(,"\u0000"],"cols":80,"rows":24})",
         "failed to spawn sh: argument contains a NUL byte"},
        {R"({"command":"sh","args":["-c",)" + touch + R"(],"cols":80,"rows":24,"cwd":)" +
             json::quote(dir.path().string() + "\0/x"s) + "}",
         "failed to spawn sh: working directory contains a NUL byte"},
    };
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    for (const auto& c : cases) {
        auto r = app.create(c.options, out);
        ASSERT_FALSE(r) << c.options;
        EXPECT_EQ(r.error(), c.error) << c.options;
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a refused start ran its program";
    // Refused starts leave no entry in the session table.
    EXPECT_TRUE(app.manager().sessions.lock().value()->empty());
}

// Options are accepted as an object (extra keys are ignored) or as an array of 4 or 5 elements.
// Duplicate keys, wrong types and values outside the u16 range are rejected with the exact texts
// listed.
TEST(PtySession, OptionsReadInBothFormsWithExactErrors) {
    struct Case {
        const char* json;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({"command":"sh","args":["-c","x"],"cols":80,"rows":24,"cwd":"/tmp","extra":1})", ""},
        {R"(["sh",["-c","x"],80,24])", ""},
        {R"(["sh",["-c","x"],80,24,null])", ""},
        {R"({"command":"sh","args":[],"args":[],"cols":80,"rows":24})", "duplicate field `args`"},
        {R"({"command":"sh","rows":24})", "missing field `cols`"},
        {R"({"cols":1,"rows":24})", "missing field `command`"},
        {R"({"command":"sh","cols":"80","rows":24})", "invalid type: string \"80\", expected u16"},
        {R"({"command":"sh","cols":70000,"rows":24})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"command":"sh","cols":80,"rows":24,"cwd":5})",
         "invalid type: integer `5`, expected a string"},
        {R"(5)", "invalid type: integer `5`, expected struct PtyCreateOptions"},
        {R"(["sh",[],80])", "invalid length 3, expected struct PtyCreateOptions with 5 elements"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.json);
        ASSERT_TRUE(v) << c.json;
        auto r = pty::read_pty_create_options(*v);
        if (*c.error) {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error(), c.error) << c.json;
        } else {
            ASSERT_TRUE(r) << c.json << ": " << r.error();
            EXPECT_EQ(r->command, "sh");
            EXPECT_EQ(r->cols, 80);
            EXPECT_EQ(r->rows, 24);
        }
    }
    // Checks that the optional args and cwd are carried through.
    auto full = pty::read_pty_create_options(
        *json::parse(R"({"command":"ssh.exe","args":["a","b"],"cols":1,"rows":2,"cwd":"/x"})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->args, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(full->cwd, "/x");
}

TEST(PtySession, EchoRoundTrip) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    auto id = app.create(R"({"command":"cat","cols":80,"rows":24})", out);
    ASSERT_TRUE(id) << id.error();
    auto sid = PtyApp::unquote(*id);
    // The bytes 104, 105, 10 spell "hi\n".
    EXPECT_EQ(
        app.call("pty_write", R"({"sessionId":")" + sid + R"(","bytes":[104,105,10]})").value(),
        "null");
    // The terminal echoes the line, then cat prints it back.
    EXPECT_TRUE(eventually([&] { return out->bytes() == "hi\r\nhi\r\n"; })) << out->bytes();
    // An empty write is accepted.
    EXPECT_EQ(app.call("pty_write", R"({"sessionId":")" + sid + R"(","bytes":[]})").value(),
              "null");
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":")" + sid + R"("})").value(), "null");
}

TEST(PtySession, ResizeIsSeenByTheChild) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    // stty size prints "rows cols". read x holds the script until the newline written after the
    // resize, so the second stty size sees the new size.
    auto id = app.create(sh_options("stty size; read x; stty size; sleep 30", 80, 24), out);
    ASSERT_TRUE(id) << id.error();
    auto sid = PtyApp::unquote(*id);
    ASSERT_TRUE(eventually([&] { return out->bytes().find("24 80\r\n") != std::string::npos; }))
        << out->bytes();
    EXPECT_EQ(
        app.call("pty_resize", R"({"sessionId":")" + sid + R"(","cols":132,"rows":50})").value(),
        "null");
    ASSERT_TRUE(app.call("pty_write", R"({"sessionId":")" + sid + R"(","bytes":[10]})"));
    EXPECT_TRUE(eventually([&] { return out->bytes().find("50 132\r\n") != std::string::npos; }))
        << out->bytes();
    app.call("pty_kill", R"({"sessionId":")" + sid + R"("})");
}

TEST(PtySession, UnknownIdsAndArgumentErrors) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    auto id = app.create(sh_options("sleep 30"), out);
    ASSERT_TRUE(id);
    auto sid = PtyApp::unquote(*id);
    // Ids match as whole texts.
    for (const std::string& other : std::vector<std::string>{"0" + sid, " " + sid, "42"}) {
        EXPECT_EQ(app.call("pty_write", R"({"sessionId":")" + other + R"(","bytes":[1]})").error(),
                  "no session " + other);
        EXPECT_EQ(
            app.call("pty_resize", R"({"sessionId":")" + other + R"(","cols":1,"rows":1})").error(),
            "no session " + other);
        // Killing an unknown id answers null, while write and resize report "no session".
        EXPECT_EQ(app.call("pty_kill", R"({"sessionId":")" + other + R"("})").value(), "null");
    }
    EXPECT_EQ(app.call("pty_write", R"({"bytes":[1]})").error(),
              "invalid args `sessionId` for command `pty_write`: command pty_write missing "
              "required key sessionId");
    // 256 does not fit in a byte. Only the prefix of the error is checked.
    EXPECT_EQ(app.call("pty_write", R"({"sessionId":"1","bytes":[256]})")
                  .error()
                  .find("invalid args `bytes` for command `pty_write`: "),
              0u);
    EXPECT_EQ(app.call("pty_resize", R"({"sessionId":")" + sid + R"(","cols":-1,"rows":1})")
                  .error()
                  .find("invalid args `cols` for command `pty_resize`: "),
              0u);
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":")" + sid + R"("})").value(), "null");
    // A repeated kill is accepted, and after it the id is gone for writes.
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":")" + sid + R"("})").value(), "null");
    EXPECT_EQ(app.call("pty_write", R"({"sessionId":")" + sid + R"(","bytes":[1]})").error(),
              "no session " + sid);
}

TEST(PtySession, AnEndedProgramSendsItsStatusLastAndStaysRegisteredUntilKilled) {
    struct Case {
        const char* script;
        const char* end;
    };
    const Case cases[] = {
        {"printf bye; exit 3", R"({"exit":3,"text":"exit code: 3"})"},
        {"printf bye", R"({"exit":0,"text":"exit code: 0"})"},
        {"printf bye; kill -TERM $$", R"({"exit":143,"text":"exit code: 143"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        PtyApp app;
        auto out = std::make_shared<CollectingChannel>();
        auto id = app.create(sh_options(c.script), out);
        ASSERT_TRUE(id);
        auto sid = PtyApp::unquote(*id);
        // The last output arrives, then the status, then the batcher lets go
        // of the channel.
        EXPECT_TRUE(eventually([&] { return out.use_count() == 1; }));
        auto messages = out->messages();
        // Exactly two messages: one output array with "bye" and the status object.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(out->bytes(), "bye");
        EXPECT_EQ(messages.back(), c.end);
        // An ended program stays registered, so resize and write still succeed until pty_kill.
        EXPECT_EQ(app.call("pty_resize", R"({"sessionId":")" + sid + R"(","cols":100,"rows":30})")
                      .value(),
                  "null");
        auto w = app.call("pty_write", R"({"sessionId":")" + sid + R"(","bytes":[120]})");
        EXPECT_TRUE(w) << w.error();
        EXPECT_EQ(app.call("pty_kill", R"({"sessionId":")" + sid + R"("})").value(), "null");
        // After the kill, the ended child has been reaped.
        EXPECT_EQ(zombie_children(), 0);
    }
}

TEST(PtySession, WorkingDirectoryFallsBackToHome) {
    test::TempDir home, work;
    // HOME is saved here and restored at the end of the test so later tests see the original
    // value.
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", home.path().c_str(), 1);
    PtyApp app;
    struct Case {
        std::string cwd_json;
        std::filesystem::path expected;
    } cases[] = {
        {"", home.path()},
        {R"(,"cwd":null)", home.path()},
        {R"(,"cwd":)" + json::quote((home / "missing").string()), home.path()},
        {R"(,"cwd":)" + json::quote(work.path().string()), work.path()},
    };
    for (const auto& c : cases) {
        auto out = std::make_shared<CollectingChannel>();
        auto id = app.create(
            R"({"command":"sh","args":["-c","pwd -P"],"cols":200,"rows":24)" + c.cwd_json + "}",
            out);
        ASSERT_TRUE(id) << id.error();
        EXPECT_TRUE(eventually([&] { return out.use_count() == 1; }));
        EXPECT_EQ(out->bytes(), std::filesystem::canonical(c.expected).string() + "\r\n")
            << c.cwd_json;
        app.call("pty_kill", R"({"sessionId":)" + *id + "}");
    }
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(PtySession, TerminalIsTheControllingTerminal) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    // /dev/tty names the process's controlling terminal, so text written there reaching the
    // channel shows the session's terminal holds that role.
    auto id = app.create(sh_options("echo via-tty > /dev/tty"), out);
    ASSERT_TRUE(id);
    EXPECT_TRUE(eventually([&] { return out.use_count() == 1; }));
    EXPECT_EQ(out->bytes(), "via-tty\r\n");
    app.call("pty_kill", R"({"sessionId":)" + *id + "}");
}

TEST(PtySession, KillEndsTheWholeProcessGroup) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    auto id = app.create(sh_options("sleep 100 & echo $!; wait"), out);
    ASSERT_TRUE(id);
    ASSERT_TRUE(eventually([&] { return out->bytes().find("\r\n") != std::string::npos; }));
    // The shell prints $! first; stol stops at the "\r" that follows the digits.
    pid_t grandchild = static_cast<pid_t>(std::stol(out->bytes()));
    // Signal 0 only checks that the process exists.
    ASSERT_EQ(kill(grandchild, 0), 0);
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":)" + *id + "}").value(), "null");
    EXPECT_TRUE(eventually([&] { return test::process_ended(grandchild); }));
    // use_count back to 1 shows that the reader and batcher have dropped the channel.
    EXPECT_TRUE(eventually([&] { return out.use_count() == 1; }));  // reader and batcher ended
}

// Jobs of a shell with job control run in process groups of their own; the
// session's hang-up reaches them, and one that ignores it is killed.
TEST(PtySession, KillHangsUpEveryJobOfTheSession) {
    struct Case {
        const char* name;
        const char* job;
    };
    // set -m turns on job control, so each job is expected to lead a process group of its own. The
    // trap case ignores the hang-up, and exec keeps the printed pid pointing at sleep.
    for (const Case& c : {Case{"hears_hang_up", "sleep 100"},
                          Case{"ignores_hang_up", "(trap '' HUP; exec sleep 100)"}}) {
        SCOPED_TRACE(c.name);
        PtyApp app;
        auto out = std::make_shared<CollectingChannel>();
        auto id = app.create(
            sh_options(std::string("set -m; ") + c.job + " & echo \"job=$!\"; wait"), out);
        ASSERT_TRUE(id);
        ASSERT_TRUE(eventually([&] { return out->bytes().find("\r\n") != std::string::npos; }))
            << out->bytes();
        const std::string text = out->bytes();
        const pid_t job = static_cast<pid_t>(std::stol(text.substr(text.find("job=") + 4)));
        ASSERT_NE(getpgid(job), getpgid(0)) << "the job must lead a group of its own";
        // The job can report its pid before it leads its own group, so the test waits for that.
        ASSERT_TRUE(eventually([&] { return getpgid(job) == job; }));
        EXPECT_EQ(app.call("pty_kill", R"({"sessionId":)" + *id + "}").value(), "null");
        EXPECT_TRUE(eventually([&] { return test::process_ended(job); }, std::chrono::seconds(10)))
            << "job " << job << " outlived its session";
    }
}

TEST(PtySession, PoisonedTableFailsWithTheFixedText) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    int fds = count_entries("/proc/self/fd");
    // The panic happens while the session table's guard is held, which poisons the lock.
    // run_catching_panic reports false because the body panicked.
    EXPECT_FALSE(run_catching_panic([&] {
        auto guard = app.manager().sessions.lock();
        panic("while holding the session table");
    }));
    const std::string poisoned = "poisoned lock: another task failed inside";
    // After poisoning, every command fails with the same fixed text, creation included.
    EXPECT_EQ(app.call("pty_write", R"({"sessionId":"1","bytes":[]})").error(), poisoned);
    EXPECT_EQ(app.call("pty_resize", R"({"sessionId":"1","cols":1,"rows":1})").error(), poisoned);
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":"1"})").error(), poisoned);
    EXPECT_EQ(app.create(sh_options("sleep 30"), out).error(), poisoned);
    // The refused session leaves nothing behind.
    EXPECT_TRUE(eventually([&] { return out.use_count() == 1; }));
    EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/fd") == fds; }));
    EXPECT_TRUE(eventually([&] { return zombie_children() == 0; }));
}

TEST(PtySession, FiveHundredSessionsLeaveNoFdsThreadsOrZombies) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    // Counts are taken before any session starts, so the final checks show the sessions left no
    // fds, threads, zombies or channel references behind.
    const int fds = count_entries("/proc/self/fd");
    const int threads = count_entries("/proc/self/task");
    // 10 rounds of 50 sessions make 500 in total, each round killed before the next starts.
    for (int round = 0; round < 10; ++round) {
        std::vector<std::string> ids;
        for (int i = 0; i < 50; ++i) {
            auto id = app.create(R"({"command":"sleep","args":["100"],"cols":80,"rows":24})", out);
            ASSERT_TRUE(id) << id.error();
            ids.push_back(*id);
        }
        for (const auto& id : ids)
            ASSERT_EQ(app.call("pty_kill", R"({"sessionId":)" + id + "}").value(), "null");
    }
    EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/fd") == fds; }))
        << count_entries("/proc/self/fd") << " vs " << fds;
    // At most as many: a library's own idle helper (the JavaScript heap's
    // scavenger, started when the program loads) may end meanwhile.
    EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/task") <= threads; }))
        << count_entries("/proc/self/task") << " vs " << threads;
    EXPECT_TRUE(eventually([&] { return zombie_children() == 0; }));
    EXPECT_TRUE(eventually([&] { return out.use_count() == 1; }));
}

TEST(PtySession, ForegroundTellsTheShellFromAProgramItRuns) {
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    // sh -i runs an interactive shell. pty_foreground reports the program on the terminal and
    // whether it is the shell.
    auto id = app.create(R"({"command":"sh","args":["-i"],"cols":80,"rows":24})", out);
    ASSERT_TRUE(id) << id.error();
    auto sid = PtyApp::unquote(*id);
    const std::string args = R"({"sessionId":")" + sid + R"("})";
    auto foreground = [&] { return app.call("pty_foreground", args).value_or("failed"); };
    EXPECT_TRUE(eventually([&] { return foreground() == R"({"program":"sh","shell":true})"; }))
        << foreground();
    // "sleep 30" then Enter: the shell hands the keyboard to its job.
    ASSERT_TRUE(app.call("pty_write", R"({"sessionId":")" + sid +
                                          R"(","bytes":[115,108,101,101,112,32,51,48,10]})"));
    EXPECT_TRUE(eventually([&] { return foreground() == R"({"program":"sleep","shell":false})"; }))
        << foreground();
    EXPECT_EQ(app.call("pty_kill", args).value(), "null");
    // Once killed, the session is unknown to pty_foreground as well.
    EXPECT_EQ(app.call("pty_foreground", args).error(), "no session " + sid);
}

TEST(PtySession, CwdFollowsTheShellAndItsForegroundJob) {
    test::TempDir tmp;
    // Canonical paths are used so the expected answers match the resolved directory the shell
    // reports.
    const auto home = std::filesystem::canonical(tmp.path());
    const auto spaced = home / "my proj";
    std::filesystem::create_directories(spaced / "sub");
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    // --norc and --noprofile keep user startup files out of the shell.
    auto id = app.create(R"({"command":"bash","args":["--norc","--noprofile","-i"],"cols":80,)"
                         R"("rows":24,"cwd":)" +
                             json::quote(home.string()) + "}",
                         out);
    ASSERT_TRUE(id) << id.error();
    auto sid = PtyApp::unquote(*id);
    const std::string args = R"({"sessionId":")" + sid + R"("})";
    auto type = [&](const std::string& line) {
        json::Writer w;
        w.begin_object().key("sessionId").str(sid).key("bytes").begin_array();
        // Each character of the line, followed by a newline, is sent as one byte.
        for (unsigned char c : line + "\n") w.u64(c);
        w.end_array().end_object();
        ASSERT_TRUE(app.call("pty_write", w.take()));
    };
    auto cwd = [&] { return app.call("pty_cwd", args).value_or("failed"); };
    auto answer = [](const std::filesystem::path& p) {
        return R"({"cwd":)" + json::quote(p.string()) + "}";
    };
    EXPECT_TRUE(eventually([&] { return cwd() == answer(home); })) << cwd();
    // A folder with a space, reached by cd at the prompt.
    type("cd 'my proj'");
    EXPECT_TRUE(eventually([&] { return cwd() == answer(spaced); })) << cwd();
    // A job that holds the terminal in a folder of its own is where the user is.
    type("(cd sub && exec sleep 30)");
    EXPECT_TRUE(eventually([&] { return cwd() == answer(spaced / "sub"); })) << cwd();
    // Byte 3 is Ctrl-C, which stops the sleep job, so the reported folder returns to the shell's.
    ASSERT_TRUE(app.call("pty_write", R"({"sessionId":")" + sid + R"(","bytes":[3]})"));
    EXPECT_TRUE(eventually([&] { return cwd() == answer(spaced); })) << cwd();
    // Once the shell has ended there is no directory to tell.
    type("exit");
    // The session is still registered but its shell has ended, so cwd is null rather than an
    // error.
    EXPECT_TRUE(eventually([&] { return cwd() == R"({"cwd":null})"; })) << cwd();
    EXPECT_EQ(app.call("pty_kill", args).value(), "null");
    EXPECT_EQ(app.call("pty_cwd", args).error(), "no session " + sid);

    // An ssh session's folder here is not the user's on the host.
    std::filesystem::create_symlink("/bin/sleep", home / "ssh");
    auto remote = app.create(R"({"command":)" + json::quote((home / "ssh").string()) +
                                 R"(,"args":["30"],"cols":80,"rows":24,"cwd":)" +
                                 json::quote(home.string()) + "}",
                             out);
    ASSERT_TRUE(remote) << remote.error();
    const std::string remote_args = R"({"sessionId":")" + PtyApp::unquote(*remote) + R"("})";
    EXPECT_EQ(app.call("pty_cwd", remote_args).value_or("failed"), R"({"cwd":null})");
    app.call("pty_kill", remote_args);
}
