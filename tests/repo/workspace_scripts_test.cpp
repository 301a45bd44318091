/*
 * Tests for workspace script detection and launch. Scripts come from `package.json` (run through
 * the runner that the lockfile picks), from `Cargo.toml` (five fixed commands) and from Makefile
 * targets read line by line, and are sorted by kind and then by name. Other tests cover the JSON
 * forms, the command errors outside a repository, and how PowerShell arguments are quoted.
 * `run_in_pty` drives a generated profile through a real pty via `forkpty` to show that the script
 * runs in the repository root and leaves an interactive shell. The last test checks that a FIFO or
 * a link to an endless device, in place of a manifest, is skipped within a time bound.
 */
#include "repo/workspace_scripts.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "commands/dispatch.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "repo/repo_context.hpp"
#include "support/bounded.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
namespace fs = std::filesystem;
using repo::WorkspaceScript;
using test::TempDir;
using test::write_file;

namespace {

cmd::Reply call(const std::string& name, const std::string& args) {
    return test::call_command(name, args);
}

// One `kind|name|command` line per entry, so a whole list can be compared as a single string.
std::string listing(const std::vector<WorkspaceScript>& list) {
    std::string out;
    for (const auto& s : list) out += s.kind + "|" + s.name + "|" + s.command + "\n";
    return out;
}

}  // namespace

TEST(WorkspaceScripts, PackageCargoAndMakeSortedByKindThenName) {
    TempDir t;
    // The `pnpm-lock.yaml` picks `pnpm run`, and the non-string `n` is dropped. In the Makefile
    // only `all` and `build` begin rules, while the tab line is a recipe. The kinds then sort as
    // cargo, make, package.
    write_file(t / "package.json", R"({"scripts":{"dev":"vite","build":"vite build","n":1}})");
    write_file(t / "pnpm-lock.yaml", "");
    write_file(t / "Cargo.toml", "");
    write_file(t / "Makefile", "all: main.o\n\tcc -o app main.o\nbuild:\n");
    auto list = repo::detect_workspace_scripts(t.path().string());
    ASSERT_TRUE(list);
    EXPECT_EQ(listing(*list),
              "cargo|build|cargo build\ncargo|check|cargo check\ncargo|clippy|cargo clippy\n"
              "cargo|run|cargo run\ncargo|test|cargo test\n"
              "make|all|make all\nmake|build|make build\n"
              "package|build|pnpm run build\npackage|dev|pnpm run dev\n");
    // Keys are written in the order name, command, kind.
    EXPECT_EQ(repo::write_workspace_scripts_json({list->front()}),
              R"([{"name":"build","command":"cargo build","kind":"cargo"}])");
}

// With no lockfile the runner is npm even when `Cargo.toml` is present; `back()` is the package
// entry because that kind sorts last.
TEST(WorkspaceScripts, RunnerFallsBackToNpm) {
    TempDir t;
    write_file(t / "package.json", R"({"scripts":{"start":"node ."}})");
    write_file(t / "Cargo.toml", "");
    auto list = repo::detect_workspace_scripts(t.path().string());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->back().command, "npm run start");
}

// No target comes from a recipe line, a comment, a `.PHONY` line, a `%` pattern rule or a `$(…)`
// name. An indented line, a line without a colon and an empty name give nothing either, and `VAR
// := 1` still yields `VAR`. Duplicates survive `makefile_targets`, a trailing `\r` is stripped,
// and a name with a space or a dot is rejected.
TEST(WorkspaceScripts, MakefileLineRules) {
    struct Case {
        const char* text;
        std::vector<std::string> targets;
    } cases[] = {
        {".PHONY: all\n\tcc x\n# comment: no\n%.o: %.c\n$(OUT): main.c\n", {}},
        {"build: a\nbuild: b\n", {"build", "build"}},
        {"VAR := 1\n  indented: x\nno colon here\n: empty\n", {"VAR"}},
        {"win-target: x\r\nsecond_one:\r\n", {"win-target", "second_one"}},
        {"a b: c\nx.y: z\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(repo::makefile_targets(c.text), c.targets) << c.text;

    TempDir t;
    // A lowercase `makefile` is read as well, and `detect_workspace_scripts` lists the duplicate
    // `lower` once; the Dockerfile marks the root.
    write_file(t / "makefile", "lower:\nlower:\n");
    write_file(t / "Dockerfile", "");
    auto list = repo::detect_workspace_scripts(t.path().string());
    ASSERT_TRUE(list);
    EXPECT_EQ(listing(*list), "make|lower|make lower\n");  // any spelling, listed once

    // One invalid byte empties the whole list, so even the valid `ok` target is lost.
    write_file(t / "makefile", "bad\xff: x\nok:\n");
    EXPECT_TRUE(repo::detect_workspace_scripts(t.path().string())->empty());
}

TEST(WorkspaceScripts, OutsideARepositoryIsEmptyOrNotFound) {
    EXPECT_EQ(call("workspace_scripts", R"({"cwd":"/no/such/place"})").value(), "[]");
    auto r =
        call("workspace_script_profile", R"({"cwd":"/no/such/place","kind":"make","name":"x"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "repository was not found");

    TempDir t;
    write_file(t / "Makefile", "build:\n");
    write_file(t / "Dockerfile", "");
    std::string cwd = json::quote(t.path().string());
    // Kind and name must match exactly, so case and a trailing space matter, and the `cargo` kind
    // does not exist without `Cargo.toml`.
    for (const char* args : {R"("kind":"make","name":"Build")", R"("kind":"make ","name":"build")",
                             R"("kind":"cargo","name":"build")"}) {
        auto miss = call("workspace_script_profile", "{\"cwd\":" + cwd + "," + args + "}");
        ASSERT_FALSE(miss);
        EXPECT_EQ(miss.error(), "workspace script was not found");
    }
    auto missing = call("workspace_script_profile", "{\"cwd\":" + cwd + ",\"kind\":\"make\"}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "invalid args `name` for command `workspace_script_profile`: command "
              "workspace_script_profile missing required key name");
}

TEST(WorkspaceScripts, PowerShellForm) {
    // `-NoExit` keeps PowerShell open after the script. The folder is a single-quoted literal with
    // each `'` doubled; plain words such as `npm` or `dev` stay bare, while an argument with
    // quotes or leading dashes is quoted.
    EXPECT_EQ(repo::powershell_script_args("\\\\?\\C:\\work\\app", {"npm", "run", "dev"}),
              (std::vector<std::string>{
                  "-NoExit", "-Command",
                  "Set-Location -LiteralPath '\\\\?\\C:\\work\\app'; npm run dev"}));
    EXPECT_EQ(repo::powershell_script_args("\\\\?\\C:\\it's", {"make", "all"})[2],
              "Set-Location -LiteralPath '\\\\?\\C:\\it''s'; make all");
    // A script name from the repository stays one argument.
    EXPECT_EQ(repo::powershell_script_args("C:\\a", {"npm", "run", "x'; rm"})[2],
              "Set-Location -LiteralPath 'C:\\a'; npm run 'x''; rm'");
    // A script shim would take an unquoted "--" as the end of its own parameters.
    EXPECT_EQ(repo::powershell_script_args("C:\\a", {"npm", "run", "--", "--version"})[2],
              "Set-Location -LiteralPath 'C:\\a'; npm run '--' '--version'");
}

namespace {

// Runs the profile in a real pty, types `input`, and returns everything it
// printed until `until` appears (or the time runs out).
std::string run_in_pty(const config::Profile& p, const std::string& input,
                       const std::string& until) {
    int master = -1;
    // `forkpty` gives the child a new pty as its controlling terminal; `execv` does no PATH
    // search, so the profile command must be a full path.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(p.command.c_str()));
        for (const auto& a : p.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The profile's fallback shell reads `SHELL`, so fixing it to `/bin/sh` keeps the typed
        // line's syntax valid.
        setenv("SHELL", "/bin/sh", 1);
        setenv("npm_config_update_notifier", "false", 1);  // no registry lookups
        execv(p.command.c_str(), argv.data());
        // If exec fails the child leaves at once, so it never carries on into the parent's test
        // code.
        _exit(127);
    }
    std::string out;
    bool interrupted = false;
    auto next_try = std::chrono::steady_clock::now();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && out.find(until) == std::string::npos) {
        pollfd fd{master, POLLIN, 0};
        // The 100 ms poll lets the loop notice the deadline even when the child prints nothing.
        if (::poll(&fd, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            // EOF or a read error, as after the child exits, ends the loop with whatever was read.
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        // Nothing is typed until the script has printed its marker, so no keystroke can reach the
        // runner before the script starts.
        if (out.find("RAN-IN:") == std::string::npos) continue;
        // Stop the running script, then type until the shell that stays answers.
        // A Ctrl+C that lands while make is starting the recipe's next line
        // reaches make but not that line's program, and make then waits for
        // it, as in any terminal: press it again, as a user would.
        if (std::chrono::steady_clock::now() < next_try) continue;
        // Steps alternate: Ctrl+C, then 300 ms later the input line, then 2 s for the shell to
        // answer before Ctrl+C is sent again.
        if (!interrupted) {
            (void)!::write(master, "\x03", 1);
            next_try = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        } else {
            (void)!::write(master, input.data(), input.size());
            next_try = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        }
        interrupted = !interrupted;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    return out;
}

}  // namespace

TEST(WorkspaceScripts, ProfileRunsTheScriptInTheRootAndStaysInteractive) {
    // Names that look like the runner's options are still scripts to run.
    // (The runner shows the script's line first: its marker is split by quotes.)
    struct Case {
        const char* file;
        const char* text;
        const char* kind;
        const char* name;
    } cases[] = {
        {"Makefile", "where:\n\t@echo RAN-IN:$$(pwd)\n\t@sleep 60\n", "make", "where"},
        {"Makefile", "--version:\n\t@echo RAN-IN:$$(pwd)\n\t@sleep 60\n", "make", "--version"},
        {"package.json", R"({"scripts":{"--version":"echo RAN-\"\"IN:$(pwd) && sleep 60"}})",
         "package", "--version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.name);
        TempDir t;
        // The root name holds a space and a quote to test the profile's quoting, and the profile
        // is requested from `src` so the script must move up to the root.
        fs::path root = t / "it's a repo";
        write_file(root / c.file, c.text);
        write_file(root / "Dockerfile", "");
        fs::create_directories(root / "src");
        auto r =
            call("workspace_script_profile", "{\"cwd\":" + json::quote((root / "src").string()) +
                                                 ",\"kind\":" + json::quote(c.kind) +
                                                 ",\"name\":" + json::quote(c.name) + "}");
        ASSERT_TRUE(r) << r.error();
        auto profile = repo::workspace_script_profile((root / "src").string(), c.kind, c.name);
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->name, std::string(c.kind) + ": " + c.name);
        // The command's reply must be exactly the profile serialised as JSON.
        EXPECT_EQ(*r, config::write_profile_json(*profile));

        // The typed line is echoed back as `STILL-$((40+2))`, so only the shell's own output can
        // contain `STILL-42`, and `$PWD` after it shows the shell stayed in the root.
        std::string out = run_in_pty(*profile, "echo STILL-$((40+2)) $PWD\n", "STILL-42 ");
        std::string root_text = fs::canonical(root).string();
        EXPECT_NE(out.find("RAN-IN:" + root_text), std::string::npos) << out;
        EXPECT_NE(out.find("STILL-42 " + root_text), std::string::npos) << out;
    }
}

TEST(WorkspaceScripts, ManifestsThatAreNotRegularFilesCountAsAbsent) {
    // Opening a FIFO blocks with no writer, and reading `/dev/zero` never ends, so each one would
    // hang the reader or exhaust memory if it were treated as a manifest.
    const std::function<void(const fs::path&)> kinds[] = {
        [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
        [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
    };
    for (const auto& make : kinds) {
        TempDir t;
        write_file(t / "Cargo.toml", "[package]\n");
        make(t / "package.json");
        make(t / "Makefile");
        // `run_bounded` returns empty if the work overruns its limit, which turns a hang into a
        // test failure.
        auto got = test::run_bounded([&] {
            auto list = repo::detect_workspace_scripts(t.path().string());
            auto ctx = repo::build_repo_context(t.path().string());
            // With both manifests treated as absent, only the cargo commands remain and the name
            // falls back to the folder name.
            return (list ? listing(*list) : list.error()) + (ctx ? ctx->name : std::string("none"));
        });
        ASSERT_TRUE(got) << "reading the manifests hung or ran out of memory";
        EXPECT_EQ(*got,
                  "cargo|build|cargo build\ncargo|check|cargo check\ncargo|clippy|cargo clippy\n"
                  "cargo|run|cargo run\ncargo|test|cargo test\n" +
                      t.path().filename().string());
    }
}
