/*
 * Page commands for repository information, each taking the folder in "cwd" and handing the work
 * to the repo module. Missing arguments and module errors become failed replies. get_repo_context
 * replies null when no project root is found above the folder. repo_watch retargets the shared
 * WatchedFolder state that the background watcher polls.
 */
#include "config/profile.hpp"
#include "repo/repo_context.hpp"
#include "repo/workspace_scripts.hpp"

namespace ulvaro {
namespace {

cmd::Reply get_repo_context(cmd::Call& call) {
    auto cwd = cmd::Args(call).text("cwd");
    if (!cwd) return fail(cwd.error());
    auto ctx = repo::build_repo_context(*cwd);
    // The absence of a repository is a null reply, not an error.
    return ctx ? repo::write_repo_context_json(*ctx) : std::string(cmd::kNull);
}

cmd::Reply workspace_scripts(cmd::Call& call) {
    auto cwd = cmd::Args(call).text("cwd");
    if (!cwd) return fail(cwd.error());
    auto scripts = repo::detect_workspace_scripts(*cwd);
    if (!scripts) return fail(scripts.error());
    return repo::write_workspace_scripts_json(*scripts);
}

cmd::Reply workspace_script_profile(cmd::Call& call) {
    cmd::Args args(call);
    auto cwd = args.text("cwd");
    if (!cwd) return fail(cwd.error());
    auto kind = args.text("kind");
    if (!kind) return fail(kind.error());
    auto name = args.text("name");
    if (!name) return fail(name.error());
    // kind and name pick the script; the profile built from it is written as JSON.
    auto profile = repo::workspace_script_profile(*cwd, *kind, *name);
    if (!profile) return fail(profile.error());
    return config::write_profile_json(*profile);
}

// Points the repository watcher at the folder the page describes (the
// active pane's), so "repo:changed" tells of that project's files.
cmd::Reply repo_watch(cmd::Call& call) {
    auto cwd = cmd::Args(call).text("cwd");
    if (!cwd) return fail(cwd.error());
    auto folder = cmd::state_of<repo::WatchedFolder>(call);
    if (!folder) return fail(folder.error());
    // point_at takes a fresh baseline, so only changes made after this call are reported.
    return cmd::unit_reply((*folder)->point_at(*cwd));
}

// The names the page uses, each mapped to a handler; repo_commands exposes this table.
constexpr cmd::CommandDef kCommands[] = {
    {"get_repo_context", get_repo_context},
    {"repo_watch", repo_watch},
    {"workspace_scripts", workspace_scripts},
    {"workspace_script_profile", workspace_script_profile},
};

}  // namespace

std::span<const cmd::CommandDef> repo_commands() {
    return kCommands;
}

}  // namespace ulvaro
