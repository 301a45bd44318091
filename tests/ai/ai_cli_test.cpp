/*
 * Tests AI CLI detection and the commands built on it. detect_ai_clis takes a working folder and
 * DetectInputs (a search path, a profile folder, the names of set environment variables and the
 * text of a process list). It returns one row per adapter with a status and, for some adapters,
 * capabilities read from skill, agent and command files. ai_detect does the same from the real
 * environment. Most tests build their inputs in temp folders, starting from quiet() so that only
 * what a test adds can connect an adapter. The last test drives ai_detect and ai_prepare_prompt
 * through dispatch and checks their exact reply and error texts.
 */
#include "ai/ai_cli.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "commands/dispatch.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "support/bounded.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
namespace fs = std::filesystem;
using ai::AiCapability;
using ai::DetectedAiCli;
using test::TempDir;
using test::write_file;

namespace {

cmd::Reply call(const std::string& name, const std::string& args) {
    return test::call_command(name, args);
}

// Inputs where nothing is detected unless the test adds it.
ai::DetectInputs quiet(const fs::path& home) {
    // path_var names a no-bin folder that no test creates, so nothing is found on the search path;
    // profile_dir is the temp home, so profile folders hold only what the test writes there.
    ai::DetectInputs in;
    in.path_var = (home / "no-bin").string();
    in.profile_dir = home;
    return in;
}

// Linear search by adapter id; it throws instead of returning a placeholder, so a missing adapter
// fails the test rather than comparing against some other row.
const DetectedAiCli& row(const std::vector<DetectedAiCli>& rows, const std::string& id) {
    for (const auto& r : rows)
        if (r.id == id) return r;
    throw std::runtime_error("no row " + id);
}

std::string status(const std::vector<DetectedAiCli>& rows, const std::string& id) {
    return std::string(ai::status_text(row(rows, id).status));
}

}  // namespace

TEST(AiDetect, AdapterTableOrder) {
    std::string ids;
    for (const auto& a : ai::ai_adapters())
        ids += std::string(a.id) + "=" + std::string(a.command) + " ";
    // Fixes both the table order and each id=command pair; custom is the one adapter whose command
    // differs from its id.
    EXPECT_EQ(ids, "claude=claude codex=codex gemini=gemini aider=aider custom=ulvo-ai ");
}

TEST(AiDetect, ExpandHomePath) {
    TempDir t;
    std::string saved = std::getenv("HOME");
    // HOME points at the temp folder, so "~" expansions can be compared with exact paths.
    setenv("HOME", t.path().c_str(), 1);
    EXPECT_EQ(ai::expand_home_path("~/.claude", "/base"), t / ".claude");
    // A backslash after the tilde expands like a slash.
    EXPECT_EQ(ai::expand_home_path("~\\.codex", "/base"), t / ".codex");
    EXPECT_EQ(ai::expand_home_path(".ulvo/ai", "/base"), fs::path("/base/.ulvo/ai"));
    EXPECT_EQ(ai::expand_home_path("/abs/x", "/base"), fs::path("/abs/x"));
    // A tilde with no separator after it is not expanded: "~x" is joined to the base like any
    // relative name, giving /base/~x.
    EXPECT_EQ(ai::expand_home_path("~x", "/base"), fs::path("/base/~x"));
    // The checks above are EXPECTs, which do not return early, so the real HOME is restored here.
    setenv("HOME", saved.c_str(), 1);
}

TEST(AiDetect, EachDetectionSource) {
    TempDir home, cwd, bin, bin2;
    // A file named with an extension (claude.cmd) counts as the program on the search path; its
    // content does not matter.
    write_file(bin / "claude.cmd", "");
    write_file(bin2 / "codex", "");
    // A folder carrying the program's name is not taken as the program, so gemini stays
    // not-detected.
    fs::create_directory(bin / "gemini.exe");  // a directory is no program

    auto in = quiet(home.path());
    // Both folders on the colon-separated list are searched, so claude and codex each connect from
    // a different folder.
    in.path_var = bin.path().string() + ":" + bin2.path().string();
    auto rows = ai::detect_ai_clis(cwd.path(), in);
    EXPECT_EQ(status(rows, "claude"), "connected");
    EXPECT_EQ(status(rows, "codex"), "connected");
    EXPECT_EQ(status(rows, "gemini"), "not-detected");

    in = quiet(home.path());
    // Listing ULVO_CUSTOM_AI_CLI as set is enough to connect the custom adapter.
    in.set_env_vars = {"ULVO_CUSTOM_AI_CLI"};
    // The process name is matched by substring and without regard to case: "RAIDER.EXE" contains
    // "aider", so aider connects.
    in.process_text = "\"RAIDER.EXE\",\"12\",\"Console\"\n";
    // A plain file named .gemini in the working folder connects gemini.
    write_file(cwd / ".gemini", "");
    rows = ai::detect_ai_clis(cwd.path(), in);
    EXPECT_EQ(status(rows, "custom"), "connected");
    EXPECT_EQ(status(rows, "aider"), "connected");
    EXPECT_EQ(status(rows, "gemini"), "connected");
    // claude is not-detected here because quiet() reset the search path that found it before.
    EXPECT_EQ(status(rows, "claude"), "not-detected");

    in = quiet(home.path());
    fs::create_directories(home / ".claude");
    write_file(cwd / ".aider.conf.yml", "model: x\n");
    rows = ai::detect_ai_clis(cwd.path(), in);
    EXPECT_EQ(status(rows, "claude"), "connected");
    EXPECT_EQ(status(rows, "aider"), "connected");
    // aider connects from its config file but gets no capability list.
    EXPECT_TRUE(row(rows, "aider").capabilities.empty());
}

TEST(AiDetect, RealEnvironmentAndRunningProcess) {
    TempDir home, cwd, bin;
    // A running program whose name holds "gemini".
    fs::copy_file("/bin/sleep", bin / "xgeminix");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The argument 30 keeps the child alive long enough for the polling below; _exit leaves
        // the child without running the parent's test teardown if exec fails.
        execl((bin / "xgeminix").c_str(), "xgeminix", "30", nullptr);
        _exit(127);
    }
    std::string path = std::getenv("PATH"), saved_home = std::getenv("HOME");
    // A search path that does not exist, so no program can connect anything.
    setenv("PATH", (bin / "none").c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    // The variable is set but empty, and custom still connects (checked below), so being set is
    // what counts.
    setenv("ULVO_CUSTOM_AI_CLI", "", 1);
    unsetenv("GEMINI_CLI_HOME");
    // With these unset, neither can be the reason gemini or aider connects.
    unsetenv("AIDER_MODEL");

    std::string gemini;
    // The child may not yet show under its new name right after fork, so detection is retried
    // every 50 ms for up to 10 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<DetectedAiCli> rows;
    do {
        auto r = ai::ai_detect(cwd.path().string());
        ASSERT_TRUE(r);
        rows = *r;
        if (status(rows, "gemini") == "connected") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(status(rows, "gemini"), "connected");
    EXPECT_EQ(status(rows, "custom"), "connected");
    EXPECT_EQ(status(rows, "aider"), "not-detected");

    unsetenv("ULVO_CUSTOM_AI_CLI");
    setenv("PATH", path.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
    // Stops and reaps the sleeping child so it does not outlive the test.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(AiDetect, CapabilityScan) {
    TempDir home, cwd;
    // A skill with front matter; its description "Checks code" is read from the quoted value.
    write_file(home / ".claude/skills/review/SKILL.md",
               "---\ndescription: \"Checks code\"\nname: review\n---\nBody\n");
    // A skill folder with no SKILL.md is still listed, with an empty description and a source path
    // naming the missing file.
    fs::create_directories(home / ".claude/skills/empty");
    // CRLF line ends, surrounding spaces and single quotes are removed, leaving "Helps out".
    write_file(home / ".claude/agents/Helper.md", "---\r\ndescription:  'Helps out' \r\n");
    write_file(cwd / ".claude/agents/helper.md", "---\ndescription: second copy\n---\n");
    write_file(home / ".claude/skills/helper/SKILL.md", "");
    // An indented key is not read, so the agent is listed with no description.
    write_file(cwd / ".claude/agents/indented.md", "---\n  description: hidden\n---\n");
    // Front matter must open on the first line, so "late" gets no description.
    write_file(cwd / ".claude/agents/late.md", "text\n---\ndescription: no\n---\n");
    // A description after the closing marker is outside the front matter and is ignored.
    write_file(cwd / ".claude/agents/after.md", "---\n---\ndescription: outside\n");
    write_file(cwd / ".claude/commands/deploy.md", "---\ndescription: Ship it\n---\n");
    // Only a lower-case .md extension counts, so LOUD.MD, notes.txt and the nameless ".md" are
    // left out.
    write_file(cwd / ".claude/commands/LOUD.MD", "---\ndescription: x\n---\n");
    write_file(cwd / ".claude/commands/notes.txt", "");
    write_file(cwd / ".claude/commands/.md", "");

    auto rows = ai::detect_ai_clis(cwd.path(), quiet(home.path()));
    const auto& caps = row(rows, "claude").capabilities;
    std::string got;
    for (const auto& c : caps)
        got += c.category + ":" + c.name + ":" + c.description + ":" + c.invoke + "|";
    // Sorted by lower-cased name across all categories and both folders; only commands get a
    // "/name " invoke with a trailing space, while agents and skills are invoked by bare name.
    EXPECT_EQ(got,
              "agent:after::after|command:deploy:Ship it:/deploy |skill:empty::empty|"
              "agent:Helper:Helps out:Helper|skill:helper::helper|agent:helper:second copy:helper|"
              "agent:indented::indented|agent:late::late|skill:review:Checks code:review|");
    for (const auto& c : caps) {
        if (c.name == "review") {
            EXPECT_EQ(c.source, (home / ".claude/skills/review/SKILL.md").string());
        }
        if (c.name == "empty") {
            EXPECT_EQ(c.source, (home / ".claude/skills/empty/SKILL.md").string());
        }
    }

    // Without the skill between them, the second agent is a duplicate.
    fs::remove_all(home / ".claude/skills/helper");
    // Same-named entries of one category are dropped as duplicates only when they sit next to each
    // other in the sorted list; the profile folder's copy is the one kept.
    rows = ai::detect_ai_clis(cwd.path(), quiet(home.path()));
    int helpers = 0;
    for (const auto& c : row(rows, "claude").capabilities)
        if (c.category == "agent" && (c.name == "Helper" || c.name == "helper")) {
            ++helpers;
            EXPECT_EQ(c.name, "Helper");  // the copy in the profile folder
        }
    EXPECT_EQ(helpers, 1);
}

TEST(AiDetect, CapabilityFilesThatAreNotRegularFilesHaveNoDescription) {
    TempDir home, cwd;
    fs::create_directories(cwd / ".claude/commands");
    // FIFOs and a symlink to /dev/zero: reading either could block or never end, so the scan is
    // run under run_bounded.
    ASSERT_EQ(::mkfifo((cwd / ".claude/commands/deploy.md").c_str(), 0600), 0);
    fs::create_directories(cwd / ".claude/agents");
    fs::create_symlink("/dev/zero", cwd / ".claude/agents/zero.md");
    fs::create_directories(cwd / ".claude/skills/pipe");
    ASSERT_EQ(::mkfifo((cwd / ".claude/skills/pipe/SKILL.md").c_str(), 0600), 0);
    auto got = test::run_bounded([&] {
        std::string out;
        const auto rows = ai::detect_ai_clis(cwd.path(), quiet(home.path()));
        for (const auto& c : row(rows, "claude").capabilities)
            out += c.category + ":" + c.name + ":" + c.description + "|";
        return out;
    });
    ASSERT_TRUE(got) << "the scan hung or ran out of memory";
    // Such files are still listed, sorted by name, but with no description.
    EXPECT_EQ(*got, "command:deploy:|skill:pipe:|agent:zero:|");
}

TEST(AiDetect, FrontMatterDescription) {
    struct Case {
        const char* text;
        const char* description;
    } cases[] = {
        {"---\ndescription: plain\n---\n", "plain"},
        {"---\ndescription:\"'both'\"\n", "both"},
        {"---\nname: x\ndescription:   spaced out   \n---\ndescription: later\n", "spaced out"},
        {"---\nDescription: upper\n---\n", ""},
        {"--- \n description: indented\n", ""},
        {"no front matter\ndescription: x\n", ""},
        {"---description: same line\n", "same line"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ai::front_matter_description(c.text), c.description) << c.text;
}

TEST(AiDetect, UnicodeLowerCaseOrdersNames) {
    TempDir home, cwd;
    // Empty files under .codex/agents in the working folder are listed as codex capabilities named
    // by their stems.
    for (const char* n : {"\xC3\x89tude", "eagle", "zeta", "\xCE\xA3igma", "alpha"})
        write_file(cwd / (std::string(".codex/agents/") + n + ".md"), "");
    auto rows = ai::detect_ai_clis(cwd.path(), quiet(home.path()));
    std::string got;
    for (const auto& c : row(rows, "codex").capabilities) got += c.name + " ";
    // é (U+00E9) sorts after z; σ after both.
    EXPECT_EQ(got, "alpha eagle zeta \xC3\x89tude \xCE\xA3igma ");
}

TEST(AiDetect, CommandReplies) {
    auto missing = call("ai_detect", R"({"cwd":"/no/such/dir"})");
    ASSERT_FALSE(missing);
    // A missing working folder is rejected before any detection runs.
    EXPECT_EQ(missing.error(), "working directory does not exist");

    TempDir cwd;
    write_file(cwd / "file.txt", "");
    auto ok = call("ai_detect", "{\"cwd\":" + json::quote((cwd / "file.txt").string()) + "}");
    ASSERT_TRUE(ok) << ok.error();
    // A file as the working folder is accepted; rfind with position 0 checks that the reply starts
    // with the claude row with fields in this order.
    EXPECT_EQ(ok->rfind(R"([{"id":"claude","name":"Claude Code","command":"claude","status":)", 0),
              0u);

    struct Case {
        const char* args;
        bool ok;
        const char* text;
    } cases[] = {
        {R"({"adapterId":"nope","prompt":"  "})", false, "unknown AI CLI adapter nope"},
        {R"({"adapterId":"Claude","prompt":"x"})", false, "unknown AI CLI adapter Claude"},
        {R"({"adapterId":"codex","prompt":" \n\t "})", false, "prompt cannot be empty"},
        {R"({"adapterId":"codex","prompt":"   fix the \"bug\"\n"})", true, R"("fix the \"bug\"")"},
        {R"({"prompt":"x"})", false,
         "invalid args `adapterId` for command `ai_prepare_prompt`: command ai_prepare_prompt "
         "missing required key adapterId"},
    };
    for (const auto& c : cases) {
        auto r = call("ai_prepare_prompt", c.args);
        ASSERT_EQ(r.has_value(), c.ok) << c.args;
        EXPECT_EQ(c.ok ? *r : r.error(), c.text);
    }
}
