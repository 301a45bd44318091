/*
 * Tests for building a repository's context: finding its root by walking up to the first folder
 * that holds a marker, inferring language, framework, package manager, name and scripts from
 * manifests, the JSON written for it, and the `get_repo_context` and `repo_watch` commands. Git
 * state is checked against real repositories made by the `git` helper, including repositories
 * whose config or hooks name a program that must never run while the state is read. The watcher
 * tests start `repo_watcher` on a detached thread, point its events at a `RecordingSink`, and poll
 * that sink until a deadline. Fingerprint tests check which file changes the watcher can notice.
 */
#include "repo/repo_context.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "commands/dispatch.hpp"
#include "core/mutex.hpp"
#include "core/panic.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/process.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

namespace {

// Goes through the test dispatcher, so the reply is either the command's JSON text or its error
// message.
cmd::Reply call(const std::string& name, const std::string& args) {
    return test::call_command(name, args);
}

void git(const fs::path& dir, std::vector<std::string> args) {
    // The identity is passed with `-c` so that commits succeed even where no user name or email is
    // configured.
    args.insert(args.begin(), {"-c", "user.name=Test", "-c", "user.email=test@example.com"});
    platform::RunOptions o;
    o.cwd = dir;
    auto r = platform::run_program("git", args, o);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->status.success()) << r->err;
}

// One commit on branch `main`, so HEAD exists and the branch name is known to the tests.
void init_repo(const fs::path& dir) {
    git(dir, {"init", "-q", "-b", "main"});
    write_file(dir / "README.md", "hello\n");
    git(dir, {"add", "README.md"});
    git(dir, {"commit", "-q", "-m", "first"});
}

// Resolving links lets expected roots match what `build_repo_context` reports, since it follows
// links too.
std::string canon(const fs::path& p) {
    return fs::canonical(p).string();
}

}  // namespace

TEST(RepoContext, RootIsTheFirstAncestorWithAMarker) {
    TempDir t;
    // Both `.git` and `package.json` sit in `repo`, so the walk up from `src/deep` stops there and
    // the name is taken from `package.json`.
    fs::create_directories(t / "repo/.git");
    write_file(t / "repo/package.json", R"({"name":"app"})");
    fs::create_directories(t / "repo/src/deep");
    write_file(t / "repo/tools/Dockerfile", "FROM scratch\n");
    fs::create_directories(t / "repo/tools/bin");

    auto ctx = repo::build_repo_context((t / "repo/src/deep").string());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->root, canon(t / "repo"));
    EXPECT_EQ(ctx->name, "app");

    // `tools` holds a Dockerfile, so the walk from `tools/bin` stops at `tools` before it reaches
    // `repo`: the nearest marker wins. With no `package.json` there, the name falls back to the
    // folder name.
    auto nested = repo::build_repo_context((t / "repo/tools/bin").string());
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->root, canon(t / "repo/tools"));
    EXPECT_EQ(nested->name, "tools");
    EXPECT_EQ(nested->language, "Unknown");
    EXPECT_EQ(nested->framework, "Docker");

    // Relative paths resolve against the working directory; links are followed.
    fs::create_directory_symlink(t / "repo/src", t / "link");
    // The link points at `repo/src`, and the root is found from the link's target, not from where
    // the link itself lives.
    auto linked = repo::build_repo_context((t / "link").string());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->root, canon(t / "repo"));
}

TEST(RepoContext, LanguageFrameworkAndPackageManager) {
    // The table shows the rules. `Cargo.toml` decides the language over `package.json` and
    // suppresses its framework, but a JS lockfile still beats cargo as manager. Vue wins over
    // Svelte, a non-object `dependencies` is ignored, and pnpm's lock beats npm's. A
    // `package.json` that does not parse (or holds an invalid byte) gives Unknown, while `[1,2]`
    // still counts as JavaScript. Python outranks Go, and Go outranks Java.
    struct Case {
        std::map<std::string, std::string> files;
        std::string language;
        std::optional<std::string> framework, manager;
    } cases[] = {
        {{{"Cargo.toml", ""}, {"package.json", R"({"dependencies":{"react":"1"}})"}},
         "Rust",
         {},
         "cargo"},
        {{{"Cargo.toml", ""}, {"package.json", "{}"}, {"yarn.lock", ""}}, "Rust", {}, "yarn"},
        {{{"package.json",
           R"({"devDependencies":{"next":"1"},"dependencies":{"typescript":"5"}})"}},
         "TypeScript",
         "Next.js",
         {}},
        {{{"package.json", R"({"dependencies":{"vue":1,"svelte":1}})"}, {"bun.lock", ""}},
         "JavaScript",
         "Vue",
         "bun"},
        {{{"package.json", R"({"dependencies":["react"],"devDependencies":{"svelte":""}})"}},
         "JavaScript",
         "Svelte",
         {}},
        {{{"package.json", "[1,2]"}, {"package-lock.json", ""}, {"pnpm-lock.yaml", ""}},
         "JavaScript",
         {},
         "pnpm"},
        {{{"package.json", "{not json"}, {"Dockerfile", ""}}, "Unknown", "Docker", {}},
        {{{"package.json", "{\"name\":\"\xff\"}"}}, "Unknown", {}, {}},
        {{{"pyproject.toml", ""}, {"go.mod", ""}}, "Python", {}, {}},
        {{{"go.mod", ""}, {"pom.xml", ""}}, "Go", {}, {}},
        {{{"pom.xml", ""}, {"bun.lockb", ""}}, "Java", "Maven", "bun"},
    };
    for (const auto& c : cases) {
        TempDir t;
        for (const auto& [name, text] : c.files) write_file(t / name, text);
        auto ctx = repo::build_repo_context(t.path().string());
        ASSERT_TRUE(ctx);
        // A `std::map` iterates in key order, so the label names the alphabetically first file of
        // the case.
        std::string label = c.files.begin()->first + " / " + c.language;
        EXPECT_EQ(ctx->language, c.language) << label;
        EXPECT_EQ(ctx->framework, c.framework) << label;
        EXPECT_EQ(ctx->packageManager, c.manager) << label;
    }
}

// The expected JSON shows three rules. Script keys are sorted by byte, so "Build" comes before
// "dev". The non-string value `n` is dropped, and of the two `dev` keys the last one wins.
// Integrations follow a fixed order rather than the order the files were created in, and outside
// git the branch is null and `dirty` is false.
TEST(RepoContext, ScriptsNameAndJson) {
    TempDir t;
    write_file(
        t / "app/package.json",
        R"({"name":"web","scripts":{"lint":"eslint","Build":"vite build","n":5,"dev":"x","dev":"vite"}})");
    write_file(t / "app/AGENTS.md", "");
    fs::create_directory(t / "app/.claude");
    write_file(t / "app/.aider.conf.yml", "");
    auto ctx = repo::build_repo_context((t / "app").string());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(repo::write_repo_context_json(*ctx),
              "{\"root\":" + json::quote(canon(t / "app")) +
                  R"(,"name":"web","language":"JavaScript","framework":null,"packageManager":null,)"
                  R"("scripts":{"Build":"vite build","dev":"vite","lint":"eslint"},)"
                  R"("gitState":{"branch":null,"dirty":false},)"
                  R"("aiIntegrations":["Claude Code","Aider","Agent instructions"]})");

    // An empty string name is kept as is, while a non-string name falls back to the folder name
    // `app`.
    write_file(t / "app/package.json", R"({"name":""})");
    EXPECT_EQ(repo::build_repo_context((t / "app").string())->name, "");
    write_file(t / "app/package.json", R"({"name":7})");
    EXPECT_EQ(repo::build_repo_context((t / "app").string())->name, "app");
}

// A missing folder and an empty `cwd` both answer `null` instead of an error; only a missing key
// is an argument error.
TEST(RepoContext, MissingDirectoryAnswersNull) {
    auto r = call("get_repo_context", R"({"cwd":"/no/such/dir/anywhere"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(call("get_repo_context", R"({"cwd":""})").value(), "null");
    auto bad = call("get_repo_context", "{}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(),
              "invalid args `cwd` for command `get_repo_context`: command get_repo_context missing "
              "required key cwd");
}

TEST(RepoContext, GitBranchAndDirtiness) {
    TempDir t;
    init_repo(t.path());
    auto clean = repo::build_repo_context(t.path().string());
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->gitState.branch, "main");
    EXPECT_FALSE(clean->gitState.dirty);

    // An untracked file leaves the state clean; only a change to a tracked file makes it dirty.
    write_file(t / "untracked.txt", "new\n");
    EXPECT_FALSE(repo::build_repo_context(t.path().string())->gitState.dirty);

    write_file(t / "README.md", "changed\n");
    EXPECT_TRUE(repo::build_repo_context(t.path().string())->gitState.dirty);

    // `-am` commits the change, so the tree is clean again when HEAD is detached onto the first
    // commit, and a detached HEAD reports no branch.
    git(t.path(), {"commit", "-q", "-am", "second"});
    git(t.path(), {"checkout", "-q", "--detach", "HEAD~1"});
    auto detached = repo::build_repo_context(t.path().string());
    EXPECT_EQ(detached->gitState.branch, std::nullopt);
    EXPECT_FALSE(detached->gitState.dirty);
}

TEST(RepoContext, RepositoryConfigRunsNoProgram) {
    // Each case makes the repository name a program that leaves a mark when run.
    struct Case {
        const char* kind;
        std::function<void(const fs::path& repo, const std::string& program)> arrange;
    };
    // Gives `README.md` the attribute through `.gitattributes`, so git consults the configured
    // driver for that file.
    const auto attribute = [](const fs::path& repo, const std::string& attr) {
        write_file(repo / ".gitattributes", "README.md " + attr + "\n");
    };
    // Writes an executable `post-index-change` hook, which git runs when it writes the index, as a
    // status refresh may do.
    const auto hook = [](const fs::path& dir, const std::string& program) {
        fs::create_directories(dir);
        write_file(dir / "post-index-change", "#!/bin/sh\nexec " + program + "\n");
        fs::permissions(dir / "post-index-change", fs::perms::owner_all);
    };
    const Case cases[] = {
        {"clean filter",
         [&](const fs::path& r, const std::string& p) {
             attribute(r, "filter=mark");
             git(r, {"config", "filter.mark.clean", p});
         }},
        {"required clean filter with dots in its name",
         [&](const fs::path& r, const std::string& p) {
             attribute(r, "filter=a.b");
             git(r, {"config", "filter.a.b.clean", p});
             // A filter name with dots is a config subsection, so `filter.a.b.clean` belongs to
             // filter `a.b`; `required` makes a failing filter an error in git.
             git(r, {"config", "filter.a.b.required", "true"});
         }},
        {"long-running process filter",
         [&](const fs::path& r, const std::string& p) {
             attribute(r, "filter=mark");
             git(r, {"config", "filter.mark.process", p});
         }},
        {"smudge filter",
         [&](const fs::path& r, const std::string& p) {
             attribute(r, "filter=mark");
             git(r, {"config", "filter.mark.smudge", p});
         }},
        {"filter from an included file",
         [&](const fs::path& r, const std::string& p) {
             attribute(r, "filter=mark");
             // `include.path` is resolved relative to the including file, `.git/config`, so the
             // filter is defined only inside `.git/extra.config`.
             write_file(r / ".git/extra.config", "[filter \"mark\"]\n\tclean = " + p + "\n");
             git(r, {"config", "include.path", "extra.config"});
         }},
        {"textconv",
         [&](const fs::path& r, const std::string& p) {
             attribute(r, "diff=mark");
             git(r, {"config", "diff.mark.textconv", p});
         }},
        {"external diff",
         [&](const fs::path& r, const std::string& p) {
             git(r, {"config", "diff.external", p});
         }},
        {"fsmonitor",
         [&](const fs::path& r, const std::string& p) {
             git(r, {"config", "core.fsmonitor", p});
         }},
        {"index hook", [&](const fs::path& r, const std::string& p) { hook(r / ".git/hooks", p); }},
        {"hooks path",
         [&](const fs::path& r, const std::string& p) {
             hook(r / ".git/elsewhere", p);
             git(r, {"config", "core.hooksPath", (r / ".git/elsewhere").string()});
         }},
        {"submodule's own filter",
         [&](const fs::path& r, const std::string& p) {
             // The inner repository sits beside `repo` in the same temp folder.
             // `protocol.file.allow=always` is needed because git refuses to clone submodules over
             // local paths by default.
             const fs::path inner = r.parent_path() / "inner";
             fs::create_directories(inner);
             init_repo(inner);
             git(r, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(),
                     "sub"});
             git(r, {"commit", "-q", "-m", "sub"});
             write_file(r / "sub/.gitattributes", "README.md filter=mark\n");
             git(r / "sub", {"config", "filter.mark.clean", p});
             // Backdating the submodule's README forces git to compare that file's content, which
             // is where the submodule's own filter would run.
             fs::last_write_time(r / "sub/README.md",
                                 fs::last_write_time(r / "sub/README.md") - std::chrono::hours(1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir t;
        const fs::path repo = t / "repo";
        fs::create_directories(repo);
        init_repo(repo);
        const fs::path program = t / "mark.sh";
        // The program appends its arguments to `ran` beside itself and exits 1, so the mere
        // existence of `ran` proves it was started.
        write_file(program, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/ran\"\nexit 1\n");
        fs::permissions(program, fs::perms::owner_all);
        c.arrange(repo, program.string());
        // A new time makes git compare the file's content, through whatever it is told to use.
        fs::last_write_time(repo / "README.md",
                            fs::last_write_time(repo / "README.md") - std::chrono::hours(1));

        auto ctx = repo::build_repo_context(repo.string());
        ASSERT_TRUE(ctx);
        // The branch must still be read and the tree reported clean even though every driver is
        // configured to fail.
        EXPECT_EQ(ctx->gitState.branch, "main");
        EXPECT_FALSE(ctx->gitState.dirty);
        // If the program did run, the failure message shows the arguments it recorded.
        EXPECT_FALSE(fs::exists(t / "ran")) << test::read_file(t / "ran");
    }
}

TEST(RepoContext, GitMissingGivesNoBranch) {
    TempDir t;
    init_repo(t.path());
    write_file(t / "README.md", "changed\n");
    // PATH is pointed at a folder that does not exist, so no `git` can be found. It is restored
    // before any assertion, so that a failing check cannot leave PATH broken for later tests.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (t / "empty-bin").c_str(), 1);
    auto ctx = repo::build_repo_context(t.path().string());
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(ctx);
    // Even with `README.md` modified, the state falls back to no branch and not dirty when git
    // cannot run.
    EXPECT_EQ(ctx->gitState.branch, std::nullopt);
    EXPECT_FALSE(ctx->gitState.dirty);
}

TEST(RepoContext, FolderNameFallsBackAtTheFilesystemRoot) {
    // `/` has no last component and `\xff` is not valid text, so both fall back to "Repository".
    EXPECT_EQ(repo::folder_name("/"), "Repository");
    EXPECT_EQ(repo::folder_name("/srv/app"), "app");
    EXPECT_EQ(repo::folder_name("/srv/\xff"), "Repository");
}

// Drive paths gain the `\\?\` prefix, server shares become `\\?\UNC\…`, and paths already in that
// form pass through unchanged.
TEST(RepoContext, ExtendedLengthForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\work\\app", "\\\\?\\C:\\work\\app"},
        {"\\\\server\\share\\app", "\\\\?\\UNC\\server\\share\\app"},
        {"\\\\?\\D:\\x", "\\\\?\\D:\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(repo::extended_length_form(c.in), c.out);
}

namespace {

// Records every event name and payload. The vector sits behind a mutex because the watcher thread
// emits while the test thread reads, and `emit` always reports success.
struct RecordingSink : cmd::EventSink {
    Mutex<std::vector<std::pair<std::string, std::string>>> events;
    Status emit(std::string_view event, std::string payload) override {
        auto g = events.lock();
        (*g)->emplace_back(std::string(event), std::move(payload));
        return {};
    }
    std::size_t count() { return (*events.lock())->size(); }
};

}  // namespace

TEST(RepoWatcher, AnnouncesChangesOfWatchedFilesOnly) {
    // The handle outlives the test: the watcher thread never ends.
    TempDir dir;
    TempDir* t = &dir;
    write_file(*t / "package.json", R"({"name":"watched"})");
    fs::create_directory(*t / "sub");
    auto sink = std::make_shared<RecordingSink>();
    // The handle and the folder are allocated with `new` and never freed, because the detached
    // thread keeps references to them.
    auto* app = new cmd::AppHandle;
    app->events = sink;
    auto* folder = new repo::WatchedFolder(t->path());
    ASSERT_TRUE(spawn_detached([app, folder] { repo::repo_watcher(*app, *folder); }));

    // Two full intervals pass without an event for a file below the directory.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Only files directly in the watched folder are fingerprinted, so a change in `sub` must raise
    // no event even after two full intervals.
    write_file(*t / "sub/AGENTS.md", "nested\n");
    std::this_thread::sleep_for(2 * repo::kWatchInterval + std::chrono::milliseconds(500));
    EXPECT_EQ(sink->count(), 0u);

    // A new top-level `AGENTS.md` must raise exactly one `repo:changed`, whose payload is the
    // whole repository context as JSON.
    write_file(*t / "AGENTS.md", "top\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (sink->count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(sink->count(), 1u);
    auto g = sink->events.lock();
    EXPECT_EQ((*g)->at(0).first, "repo:changed");
    const std::string& payload = (*g)->at(0).second;
    EXPECT_NE(payload.find(R"("name":"watched")"), std::string::npos) << payload;
    EXPECT_NE(payload.find(R"("aiIntegrations":["Agent instructions"])"), std::string::npos)
        << payload;
}

TEST(RepoWatcher, FollowsTheFolderThePageNames) {
    // The handle outlives the test: the watcher thread never ends.
    TempDir first_dir, second_dir;
    TempDir* first = &first_dir;
    TempDir* second = &second_dir;
    write_file(*first / "package.json", R"({"name":"first"})");
    write_file(*second / "package.json", R"({"name":"second"})");
    auto sink = std::make_shared<RecordingSink>();
    auto* app = new cmd::AppHandle;
    app->events = sink;
    // The folder is shared and registered as managed state, which is how the `repo_watch` command
    // finds it and retargets it.
    auto folder = std::make_shared<repo::WatchedFolder>(first->path());
    app->states.manage(folder);
    constexpr auto kQuick = std::chrono::milliseconds(20);
    ASSERT_TRUE(
        spawn_detached([app, f = folder.get(), kQuick] { repo::repo_watcher(*app, *f, kQuick); }));

    const std::string to_second = R"({"cwd":)" + json::quote(second->path().string()) + "}";
    // `repo_watch` switches the watched folder to the second directory; its current files become
    // the new baseline.
    EXPECT_EQ(test::call_command("repo_watch", to_second, app).value_or("failed"), "null");
    // What the second folder held when it was named is no news; the first is no longer asked about.
    write_file(*first / "AGENTS.md", "old folder\n");
    write_file(*second / "AGENTS.md", "new folder\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (sink->count() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kQuick);
    // Waiting ten more intervals gives any further event time to arrive, so a count of one shows
    // that the old folder's change was ignored.
    std::this_thread::sleep_for(10 * kQuick);
    ASSERT_EQ(sink->count(), 1u);
    EXPECT_NE((*sink->events.lock())->at(0).second.find(R"("name":"second")"), std::string::npos);

    EXPECT_EQ(
        test::call_command("repo_watch", "{}", app).error(),
        "invalid args `cwd` for command `repo_watch`: command repo_watch missing required key cwd");
    // Without the app handle no `WatchedFolder` is managed, so the command fails on its state
    // parameter.
    EXPECT_EQ(test::call_command("repo_watch", to_second).error(),
              "state not managed for field `state` on command `repo_watch`");
}

TEST(RepoWatcher, FingerprintSeesAppearanceAndNewTimes) {
    TempDir t;
    // In an empty folder all nine entries are empty optionals; a file that appears becomes a
    // timestamp, and entry 1 tracks `Cargo.toml`.
    auto before = repo::repo_fingerprint(t.path());
    ASSERT_EQ(before.size(), 9u);
    for (const auto& e : before) EXPECT_FALSE(e);
    write_file(t / "Cargo.toml", "");
    auto appeared = repo::repo_fingerprint(t.path());
    EXPECT_NE(appeared, before);
    EXPECT_TRUE(appeared[1]);
    // Moving the time forward by 5 seconds changes the fingerprint even though the content stays
    // the same.
    fs::last_write_time(t / "Cargo.toml", *appeared[1] + std::chrono::seconds(5));
    EXPECT_NE(repo::repo_fingerprint(t.path()), appeared);
}
