// What programs we start are told about their terminal: every program on one
// of our terminals gets TERM and COLORTERM for it, piped ones nothing from us.
#include "platform/posix/terminal_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/pty.hpp"
#include "support/bounded.hpp"
#include "support/temp_dir.hpp"

// The process environment, walked by our_env to compare with what a started program sees.
extern char** environ;

using namespace ulvaro;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::string>;

// Sets or unsets a variable for the life of the object.
class ScopedVar {
public:
    // The old value is read before any change so the destructor can put it back; name_ keeps only
    // the pointer, so the name must outlive the object, as the string literals used here do.
    ScopedVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVar() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVar(const ScopedVar&) = delete;
    ScopedVar& operator=(const ScopedVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// `env -0` output: NUL-ended NAME=value entries.
Env parse_env(const std::string& text) {
    Env env;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last entry with no closing NUL still counts; entries without '=' are skipped, and a
        // repeated name keeps its last value.
        std::size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(at, end - at);
        if (auto eq = entry.find('='); eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        at = end + 1;
    }
    return env;
}

Env our_env() {
    std::string all;
    // Our own environment is put into the same NUL-ended form so both sides pass through parse_env
    // alike.
    for (char** e = environ; e && *e; ++e) all += std::string(*e) + '\0';
    return parse_env(all);
}

// All that a program started on a fresh terminal writes until it ends.
std::string output_on_a_terminal(platform::PtyCommand command) {
    auto pair = platform::pty_open({});
    if (!pair) return "pty_open: " + pair.error();
    auto child = platform::pty_spawn(command, pair->slave);
    if (!child) return "pty_spawn: " + child.error();
    // Dropping our slave end leaves the child's as the only one, so reads on the master can end
    // when the child exits.
    pair->slave = {};
    auto reader = pair->master.clone_reader();
    if (!reader) return "clone_reader: " + reader.error();
    std::string out;
    std::uint8_t buf[4096];
    // Ends when the program exits and its side of the terminal closes.
    for (;;) {
        auto n = reader->read(buf, sizeof buf);
        // A read error ends the loop as zero does, since a terminal whose other side has closed
        // can answer with an error.
        if (!n || *n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
    return out;
}

// The environment a program started on a fresh terminal sees.
Env env_on_a_terminal() {
    // The read runs under run_bounded, so an env that never ends yields no value and fails the
    // test rather than hanging it.
    auto out = test::run_bounded(
        [] { return output_on_a_terminal(platform::PtyCommand("env").arg("-0")); });
    EXPECT_TRUE(out) << "env on a terminal did not end within 20 s";
    if (!out) return {};
    // The terminal turns each LF of a value into CR LF.
    std::string plain;
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR stays.
    for (std::size_t i = 0; i < out->size(); ++i)
        if (!((*out)[i] == '\r' && i + 1 < out->size() && (*out)[i + 1] == '\n'))
            plain += (*out)[i];
    // PATH in the output shows it came from env and not from a failed start, whose text has no
    // PATH=.
    EXPECT_NE(plain.find("PATH="), std::string::npos) << plain;
    return parse_env(plain);
}

// What the machine's own terminfo library answers (infocmp finds the entry).
std::string term_the_machine_knows() {
    // infocmp succeeding means the local terminfo has xterm-256color, so that is the TERM
    // expected; otherwise plain xterm.
    auto r = platform::run_program("infocmp", {"xterm-256color"}, {});
    return r && r->status.success() ? "xterm-256color" : "xterm";
}

}  // namespace

TEST(TerminalEnv, AProgramOnATerminalIsToldItsTerminalWhateverWeInherited) {
    ScopedVar keep("ULVARO_TEST_KEPT", std::string("a value; with = and spaces"));
    const std::string expected = term_the_machine_knows();
    const struct {
        const char* what;
        std::optional<std::string> term, colorterm;
    } cases[] = {
        {"no TERM (started from a desktop launcher)", std::nullopt, std::nullopt},
        {"TERM=dumb of another terminal", std::string("dumb"), std::nullopt},
        {"both of another terminal", std::string("linux"), std::string("24bit")},
    };
    // The ScopedVars live inside the loop, so each case's TERM and COLORTERM are restored before
    // the next case sets its own.
    for (const auto& c : cases) {
        ScopedVar term("TERM", c.term);
        ScopedVar colorterm("COLORTERM", c.colorterm);
        Env seen = env_on_a_terminal();
        EXPECT_EQ(seen["TERM"], expected) << c.what;
        EXPECT_EQ(seen["COLORTERM"], "truecolor") << c.what;
        // Everything else is ours, unchanged.
        Env ours = our_env();
        // TERM and COLORTERM are removed from both sides, leaving every other variable to be
        // compared as is.
        seen.erase("TERM");
        seen.erase("COLORTERM");
        ours.erase("TERM");
        ours.erase("COLORTERM");
        EXPECT_EQ(seen, ours) << c.what;
        EXPECT_EQ(seen["ULVARO_TEST_KEPT"], "a value; with = and spaces") << c.what;
    }
}

TEST(TerminalEnv, APipedProgramGetsNoTerminalFromUs) {
    // Both an unset TERM and an inherited TERM=dumb must reach a piped program unchanged, and
    // COLORTERM must stay absent.
    for (const std::optional<std::string>& inherited :
         {std::optional<std::string>{}, std::optional<std::string>("dumb")}) {
        ScopedVar term("TERM", inherited);
        ScopedVar colorterm("COLORTERM", std::nullopt);
        auto r = platform::run_program("env", {"-0"}, {});
        ASSERT_TRUE(r) << r.error();
        Env seen = parse_env(r->out);
        // count is checked first because operator[] would otherwise insert an empty TERM.
        EXPECT_EQ(seen.count("TERM") ? std::optional(seen["TERM"]) : std::nullopt, inherited);
        EXPECT_EQ(seen.count("COLORTERM"), 0u);
    }
}

TEST(TerminalEnv, DescriptionsAreLookedUpWhereNcursesLooks) {
    TempDir own, home, listed;
    test::write_file(own / "x/xterm", "");
    test::write_file(listed / "78/xterm-256color", "");           // filed by hex code
    fs::create_directories(home / ".terminfo/x/xterm-256color");  // a folder is no description
    std::string terminfo = "TERMINFO=" + own.path().string();
    std::string home_var = "HOME=" + home.path().string();
    // The empty entries add no path of their own to the expected list; the fixed system
    // directories come once, after the listed ones.
    std::string dirs = "TERMINFO_DIRS=:" + listed.path().string() + "::/nowhere";
    char* env[] = {terminfo.data(), home_var.data(), dirs.data(), nullptr};

    // The environment is passed in as an array, so the order TERMINFO, then HOME's .terminfo, then
    // TERMINFO_DIRS is tested without touching the process's variables.
    const auto found = platform::posix::terminfo_dirs(env);
    const std::vector<fs::path> expected = {
        own.path(),      home.path() / ".terminfo", listed.path(),        "/nowhere",
        "/etc/terminfo", "/lib/terminfo",           "/usr/share/terminfo"};
    EXPECT_EQ(found, expected);

    using platform::posix::terminfo_has;
    EXPECT_TRUE(terminfo_has({own.path()}, "xterm"));
    // Only a folder exists at HOME's xterm-256color, so neither directory has that description.
    EXPECT_FALSE(terminfo_has({own.path(), home.path() / ".terminfo"}, "xterm-256color"));
    EXPECT_TRUE(terminfo_has({own.path(), listed.path()}, "xterm-256color"));
    // An empty name is not found even though the directory holds entries.
    EXPECT_FALSE(terminfo_has({own.path()}, ""));
}
