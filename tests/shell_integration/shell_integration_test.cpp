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
    for (const Case& c :
         {Case{shell_integration::kZshScript, 6}, Case{shell_integration::kBashScript, 13},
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
    const Case cases[] = {
        {"ZSH", "ulvo.zsh", "source '", shell_integration::kZshScript},
        {"Bash", "ulvo.bash", "source '", shell_integration::kBashScript},
        {"PowerShell", "ulvo.ps1", ". '", shell_integration::kPowerShellScript},
        {"PWSH", "ulvo.ps1", ". '", shell_integration::kPowerShellScript},
    };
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
    for (const char* shell : {" bash", "bash ", "powershell.exe", "cmd", "", "fish"}) {
        auto r = install_into(dir, shell);
        ASSERT_FALSE(r) << shell;
        EXPECT_EQ(r.error(), "supported shells are powershell, bash, and zsh");
    }
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(ShellIntegration, CommandOverwritesAnEditedScriptInTheDataDirectory) {
    setenv("XDG_DATA_HOME", (dir_ / "it's").c_str(), 1);
    const fs::path file = dir_ / "it's" / "Ulvaro" / "shell-integration" / "ulvo.bash";
    test::write_file(file, "# edited by the user\n");
    auto r = install(R"({"shell":"bash"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "{\"path\":" + json::quote(file.string()) +
                      ",\"sourceCommand\":" + json::quote("source '" + file.string() + "'") + "}");
    EXPECT_EQ(test::read_file(file), shell_integration::kBashScript);
    EXPECT_EQ(install(R"({"shell":"bash"})").value_or(""), *r);

    EXPECT_EQ(install("{}").error(),
              "invalid args `shell` for command `shell_integration_install`: "
              "command shell_integration_install missing required key shell");
    EXPECT_EQ(install(R"({"shell":1})").error(),
              "invalid args `shell` for command `shell_integration_install`: invalid type: "
              "integer `1`, expected a string");
}

TEST_F(ShellIntegration, FileSystemErrorsPassThrough) {
    test::write_file(dir_ / "blocker", "x");
    auto r = install_into(dir_ / "blocker" / "shell-integration", "zsh");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

// A real interactive shell on a pty, driven line by line.
class PtyShell {
public:
    explicit PtyShell(std::vector<std::string> argv) {
        winsize ws{24, 200, 0, 0};
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("PS1", "$ ", 1);
            unsetenv("PROMPT_COMMAND");
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~PtyShell() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(fd_);
    }
    void write_line(const std::string& line) {
        std::string s = line + "\r";
        ASSERT_EQ(::write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // Reads until `needle` appears after `from`; true when it did in time.
    bool wait_for(const std::string& needle, std::size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (out_.find(needle, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return out_.find(needle, from) != std::string::npos;
            out_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& output() const { return out_; }

    // The OSC 133 marks seen so far, in order.
    std::vector<std::string> marks() const {
        std::vector<std::string> out;
        const std::string intro = "\x1b]133;";
        for (std::size_t i = out_.find(intro); i != std::string::npos; i = out_.find(intro, i)) {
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

void PrintTo(const ShellCase& c, std::ostream* os) {
    *os << c.name;
}

class RealShell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(RealShell, MarksSurroundACommandThatExitsThree) {
    test::TempDir dir;
    auto script = install_into(dir.path(), GetParam().name);
    ASSERT_TRUE(script) << script.error();

    PtyShell sh(GetParam().argv);
    ASSERT_TRUE(sh.wait_for("$ ")) << sh.output();  // the first prompt: input is read now
    sh.write_line(script->source_command);
    ASSERT_TRUE(sh.wait_for("\x1b]133;B\x07")) << sh.output();
    std::size_t before = sh.output().size();
    sh.write_line("sh -c 'exit 3'");
    ASSERT_TRUE(sh.wait_for("\x1b]133;D;exit=3\x07", before)) << sh.output();
    ASSERT_TRUE(sh.wait_for("\x1b]133;B\x07", sh.output().find("133;D;exit=3"))) << sh.output();

    auto marks = sh.marks();
    const std::vector<std::string> expected = {"A", "B", "C", "D;exit=3", "A", "B"};
    auto at = std::search(marks.begin(), marks.end(), expected.begin(), expected.end());
    EXPECT_NE(at, marks.end()) << ::testing::PrintToString(marks);
    for (const auto& m : marks)
        EXPECT_TRUE(m == "A" || m == "B" || m == "C" || m.rfind("D;exit=", 0) == 0) << m;
}

INSTANTIATE_TEST_SUITE_P(Shells, RealShell,
                         ::testing::Values(ShellCase{"bash",
                                                     {"bash", "--norc", "--noprofile", "-i"}},
                                           ShellCase{"zsh", {"zsh", "-f", "-i"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvaro
