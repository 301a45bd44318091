/*
 * Tests installing the shell-integration scripts that emit OSC 133 marks, first as files and
 * through the dispatched command, then inside real bash and zsh processes on a pseudo-terminal.
 * install_into writes the script for a shell name into a directory and returns its path and the
 * line that loads it; the command form finds that directory through XDG_DATA_HOME, which the
 * fixture saves and restores. PtyShell forks a shell on a pty, collects all its output and pulls
 * out the marks. marked_shell installs a script, waits for the plain prompt, sources the script
 * and waits for the first B mark; the real-shell tests then check which marks follow each input.
 */
#include "shell_integration/shell_integration.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro {
namespace {

namespace fs = std::filesystem;
using shell_integration::install_into;

class ShellIntegration : public ::testing::Test {
protected:
    // Saves XDG_DATA_HOME so that a test that changes it does not leak into later tests; the
    // destructor sets the old value again or unsets it.
    ShellIntegration() {
        const char* old = std::getenv("XDG_DATA_HOME");
        old_ = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ~ShellIntegration() override {
        if (old_)
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Parses args as JSON and dispatches shell_integration_install with them; bad JSON throws, and
    // the dispatch result is dereferenced, so the command must be known.
    cmd::Reply install(const std::string& args) {
        auto body = json::parse(args);
        if (!body) throw std::runtime_error(body.error());
        cmd::Call c{"shell_integration_install", *body, &app_, {}};
        return *cmd::dispatch_command(c);
    }
    test::TempDir dir_;
    cmd::AppHandle app_;
    std::optional<std::string> old_;
};

TEST_F(ShellIntegration, ScriptsArePlainAsciiLinesWithFinalLineFeed) {
    struct Case {
        std::string_view text;
        long lines;
    };
    // The line counts pin each script's length; every byte must be printable ASCII or a line feed,
    // and every script starts with the same 37-byte header line.
    for (const Case& c :
         {Case{shell_integration::kZshScript, 22}, Case{shell_integration::kBashScript, 44},
          Case{shell_integration::kPowerShellScript, 22}}) {
        EXPECT_EQ(std::count(c.text.begin(), c.text.end(), '\n'), c.lines);
        EXPECT_EQ(c.text.back(), '\n');
        EXPECT_TRUE(std::all_of(c.text.begin(), c.text.end(),
                                [](char ch) { return ch == '\n' || (ch >= 0x20 && ch < 0x7f); }));
        EXPECT_EQ(c.text.substr(0, 37), "# Ulvaro shell integration (OSC 133)\n");
    }
}

TEST_F(ShellIntegration, NamesInAnyCaseWriteTheirScript) {
    struct Case {
        const char* shell;
        const char* file;
        const char* load;
        std::string_view text;
    };
    // Names match in any case, and PWSH writes the same file as PowerShell.
    const Case cases[] = {
        {"ZSH", "ulvo.zsh", "source '", shell_integration::kZshScript},
        {"Bash", "ulvo.bash", "source '", shell_integration::kBashScript},
        {"PowerShell", "ulvo.ps1", ". '", shell_integration::kPowerShellScript},
        {"PWSH", "ulvo.ps1", ". '", shell_integration::kPowerShellScript},
    };
    // install_into must create this nested directory itself; its name holds a quote that the load
    // command carries as written.
    const fs::path dir = dir_ / "a'b" / "shell-integration";
    for (const auto& c : cases) {
        auto r = install_into(dir, c.shell);
        ASSERT_TRUE(r) << r.error();
        const fs::path file = dir / c.file;
        EXPECT_EQ(r->path, file.string());
        EXPECT_EQ(r->source_command, std::string(c.load) + file.string() + "'");
        EXPECT_EQ(test::read_file(file), c.text);
    }
}

TEST_F(ShellIntegration, OtherNamesAreRefusedBeforeTouchingDisk) {
    const fs::path dir = dir_ / "si";
    // Surrounding spaces, an extension, an empty name and unknown shells all get the same message,
    // and the directory is never created.
    for (const char* shell : {" bash", "bash ", "powershell.exe", "cmd", "", "fish"}) {
        auto r = install_into(dir, shell);
        ASSERT_FALSE(r) << shell;
        EXPECT_EQ(r.error(), "supported shells are powershell, bash, and zsh");
    }
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(ShellIntegration, CommandOverwritesAnEditedScriptInTheDataDirectory) {
    // The command writes below Ulvaro/shell-integration in this data directory and replaces the
    // file the user edited.
    setenv("XDG_DATA_HOME", (dir_ / "it's").c_str(), 1);
    const fs::path file = dir_ / "it's" / "Ulvaro" / "shell-integration" / "ulvo.bash";
    test::write_file(file, "# edited by the user\n");
    auto r = install(R"({"shell":"bash"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "{\"path\":" + json::quote(file.string()) +
                      ",\"sourceCommand\":" + json::quote("source '" + file.string() + "'") + "}");
    EXPECT_EQ(test::read_file(file), shell_integration::kBashScript);
    // A second install gives the same reply, so the command can be run again.
    EXPECT_EQ(install(R"({"shell":"bash"})").value_or(""), *r);

    // A missing or non-string shell argument gives an error that names both the argument and the
    // command.
    EXPECT_EQ(install("{}").error(),
              "invalid args `shell` for command `shell_integration_install`: "
              "command shell_integration_install missing required key shell");
    EXPECT_EQ(install(R"({"shell":1})").error(),
              "invalid args `shell` for command `shell_integration_install`: invalid type: "
              "integer `1`, expected a string");
}

TEST_F(ShellIntegration, FileSystemErrorsPassThrough) {
    // A regular file where a directory must go makes creation fail, and the system's message and
    // error number come back as the error text.
    test::write_file(dir_ / "blocker", "x");
    auto r = install_into(dir_ / "blocker" / "shell-integration", "zsh");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// A real interactive shell on a pty, driven line by line.
class PtyShell {
public:
    explicit PtyShell(std::vector<std::string> argv) {
        // The winsize fields are rows, columns and two pixel sizes left at zero.
        winsize ws{24, 200, 0, 0};
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        // In the child: TERM set, a fixed "$ " prompt that wait_for can find, and PROMPT_COMMAND
        // removed before exec; exit code 127 reports that exec failed.
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("PS1", "$ ", 1);
            unsetenv("PROMPT_COMMAND");
            std::vector<char*> args;
            // args points into argv's strings, which stay alive until exec replaces the process.
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    // SIGKILL and then waitpid reap the child, and the pty master is closed last.
    ~PtyShell() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(fd_);
    }
    // Lines end with a carriage return, the byte the Enter key sends on a terminal.
    void write_line(const std::string& line) { write_raw(line + "\r"); }
    void write_raw(const std::string& s) {
        ASSERT_EQ(::write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // Reads until `needle` appears after `from`; true when it did in time.
    bool wait_for(const std::string& needle, std::size_t from = 0,
                  std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // Searching from `from` ignores output that came before the caller sent its input.
        while (out_.find(needle, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            // The 200 ms poll timeout lets the deadline be checked even while the shell is silent.
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            // EOF or a read error, such as after the shell exits, ends the wait, and one last
            // search decides the result.
            if (n <= 0) return out_.find(needle, from) != std::string::npos;
            out_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& output() const { return out_; }

    // The OSC 133 marks seen from `from` on, in order.
    std::vector<std::string> marks(std::size_t from = 0) const {
        std::vector<std::string> out;
        const std::string intro = "\x1b]133;";
        // Each mark is the text between ESC ]133; and BEL, and a mark still waiting for its BEL
        // ends the scan; for example "\x1b]133;D;exit=3\x07" yields "D;exit=3".
        for (std::size_t i = out_.find(intro, from); i != std::string::npos;
             i = out_.find(intro, i)) {
            std::size_t end = out_.find('\x07', i);
            if (end == std::string::npos) break;
            out.push_back(out_.substr(i + intro.size(), end - i - intro.size()));
            i = end;
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

struct ShellCase {
    const char* name;
    std::vector<std::string> argv;
};

// Lets googletest name each parameter by its shell rather than dumping its bytes.
void PrintTo(const ShellCase& c, std::ostream* os) {
    *os << c.name;
}

class RealShell : public ::testing::TestWithParam<ShellCase> {};

const std::string kMarkB = "\x1b]133;B\x07";

// A shell on a pty with its script loaded, at its first marked prompt.
std::unique_ptr<PtyShell> marked_shell(const ShellCase& c, const fs::path& dir) {
    // Throws instead of asserting because it returns a value; googletest reports the exception as
    // a failure.
    auto script = install_into(dir, c.name);
    if (!script) throw std::runtime_error(script.error());
    auto sh = std::make_unique<PtyShell>(c.argv);
    if (!sh->wait_for("$ ")) throw std::runtime_error("no prompt: " + sh->output());
    sh->write_line(script->source_command);
    if (!sh->wait_for(kMarkB)) throw std::runtime_error("no marked prompt: " + sh->output());
    return sh;
}

TEST_P(RealShell, MarksNameEachLineThatRunsAndNoneThatDoesNot) {
    // What is given at the prompt, in order, and the marks up to the next
    // prompt's end. zsh marks D before every prompt; only C opens a block.
    struct Line {
        const char* input;
        std::vector<std::string> bash;
        std::vector<std::string> zsh;
    };
    // Each list stops at the next prompt's B. ";" is sent as %3B and "%" as %25, and the newline
    // inside the for loop becomes %3B in bash but %0A in zsh; an empty line gives no C mark, and
    // in bash no D mark either.
    const Line lines[] = {
        {"sh -c 'exit 3'\r",
         {"C;command=sh -c 'exit 3'", "D;exit=3", "A", "B"},
         {"C;command=sh -c 'exit 3'", "D;exit=3", "A", "B"}},
        {"echo \"50%; x\"\r",
         {"C;command=echo \"50%25%3B x\"", "D;exit=0", "A", "B"},
         {"C;command=echo \"50%25%3B x\"", "D;exit=0", "A", "B"}},
        {"\r", {"A", "B"}, {"D;exit=0", "A", "B"}},
        {"for i in 1 2\rdo echo $i; done\r",
         {"C;command=for i in 1 2%3B do echo $i%3B done", "D;exit=0", "A", "B"},
         {"C;command=for i in 1 2%0Ado echo $i%3B done", "D;exit=0", "A", "B"}},
        {"HISTCONTROL=ignoreboth\r",
         {"C;command=HISTCONTROL=ignoreboth", "D;exit=0", "A", "B"},
         {"C;command=HISTCONTROL=ignoreboth", "D;exit=0", "A", "B"}},
        // Left out of bash's history: the line is not named (the page reads it from the screen).
        {" echo hidden\r",
         {"C", "D;exit=0", "A", "B"},
         {"C;command= echo hidden", "D;exit=0", "A", "B"}},
        {"echo two; false\r",
         {"C;command=echo two%3B false", "D;exit=1", "A", "B"},
         {"C;command=echo two%3B false", "D;exit=1", "A", "B"}},
        // Last: a second Ctrl+C (below) may draw one more prompt.
        {"echo never-ran\x03", {"A", "B"}, {"D;exit=130", "A", "B"}},
    };
    test::TempDir dir;
    auto sh = marked_shell(GetParam(), dir.path());
    const bool bash = std::string(GetParam().name) == "bash";
    for (const Line& line : lines) {
        // before marks where this input's output begins, so marks from earlier lines are ignored.
        const std::size_t before = sh->output().size();
        std::string input = line.input;
        // Ctrl+C comes once the line is shown, as a user gives it up; zsh
        // can miss one that comes while its line editor sets up the
        // terminal, and a user would press it again.
        if (input.back() == '\x03') {
            input.pop_back();
            sh->write_raw(input);
            ASSERT_TRUE(sh->wait_for(input, before)) << sh->output();
            sh->write_raw("\x03");
            // Up to three more Ctrl+C, each sent after 5 s pass without a B mark.
            for (int i = 0; i < 3 && !sh->wait_for(kMarkB, before, std::chrono::seconds(5)); ++i)
                sh->write_raw("\x03");
        } else {
            sh->write_raw(input);
        }
        ASSERT_TRUE(sh->wait_for(kMarkB, before)) << line.input << sh->output();
        // Up to the next prompt's end only.
        auto marks = sh->marks(before);
        // Drops everything after the first B, such as the extra prompt a second Ctrl+C can draw.
        if (auto b = std::find(marks.begin(), marks.end(), "B"); b != marks.end())
            marks.erase(b + 1, marks.end());
        EXPECT_EQ(marks, bash ? line.bash : line.zsh) << ::testing::PrintToString(line.input);
    }
}

TEST_P(RealShell, AJobNoticeComesBeforeThePromptsEndMark) {
    test::TempDir dir;
    auto sh = marked_shell(GetParam(), dir.path());
    // A background job that is killed next, so that the shell has an ended job to report.
    sh->write_line("sleep 30 &");
    ASSERT_TRUE(sh->wait_for("C;command=sleep 30 &")) << sh->output();
    ASSERT_TRUE(sh->wait_for(kMarkB, sh->output().find("C;command=sleep 30 &"))) << sh->output();
    sh->write_line("kill %1");
    // The shell tells of the ended job before one of its next prompts.
    const auto notice = [&] {
        const std::string& out = sh->output();
        for (const char* word : {"Terminated", "terminated"})
            if (auto at = out.find(word); at != std::string::npos) return at;
        return std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Empty lines make the shell draw new prompts, each awaited up to its B mark, until the notice
    // shows or 30 s pass.
    while (notice() == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        const std::size_t before = sh->output().size();
        sh->write_line("");
        ASSERT_TRUE(sh->wait_for(kMarkB, before)) << sh->output();
    }
    const std::size_t at = notice();
    ASSERT_NE(at, std::string::npos) << sh->output();
    sh->write_line("echo after");
    ASSERT_TRUE(sh->wait_for("C;command=echo after", at)) << sh->output();
    const std::string& out = sh->output();
    // The first B after the notice must come before the echo's C mark, so the notice is printed
    // before that prompt ends and not within the next command's output.
    const std::size_t b = out.find(kMarkB, at);
    EXPECT_LT(b, out.find("C;command=echo after", at)) << out;
}

// Runs each real-shell test under bash and zsh with their startup files skipped, naming each run
// after its shell.
INSTANTIATE_TEST_SUITE_P(Shells, RealShell,
                         ::testing::Values(ShellCase{"bash",
                                                     {"bash", "--norc", "--noprofile", "-i"}},
                                           ShellCase{"zsh", {"zsh", "-f", "-i"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvaro
