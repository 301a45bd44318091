#include "config/profile.hpp"
#include "repo/repo_context.hpp"
#include "repo/workspace_scripts.hpp"

namespace ulvaro {
namespace {

cmd::Reply get_repo_context(cmd::Call& call) {
    auto cwd = cmd::Args(call).text("cwd");
    if (!cwd) return fail(cwd.error());
    auto ctx = repo::build_repo_context(*cwd);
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
    auto profile = repo::workspace_script_profile(*cwd, *kind, *name);
    if (!profile) return fail(profile.error());
    return config::write_profile_json(*profile);
}

constexpr cmd::CommandDef kCommands[] = {
    {"get_repo_context", get_repo_context},
    {"workspace_scripts", workspace_scripts},
    {"workspace_script_profile", workspace_script_profile},
};

}  // namespace

std::span<const cmd::CommandDef> repo_commands() {
    return kCommands;
}

}  // namespace ulvaro
