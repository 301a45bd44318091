#pragma once
// The runnable scripts of a repository (package scripts, cargo commands,
// make targets) and the terminal profile that runs one in the root.
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.hpp"
#include "core/result.hpp"

namespace ulvaro::repo {

struct WorkspaceScript {
    std::string name;
    std::string command;
    std::string kind;  // "package", "cargo" or "make"
};

inline constexpr const char* kRepositoryNotFound = "repository was not found";
inline constexpr const char* kScriptNotFound = "workspace script was not found";

Result<std::vector<WorkspaceScript>> detect_workspace_scripts(const std::string& directory);
const WorkspaceScript* find_workspace_script(const std::vector<WorkspaceScript>& scripts,
                                             std::string_view kind, std::string_view name);
Result<config::Profile> workspace_script_profile(const std::string& cwd, const std::string& kind,
                                                 const std::string& name);
std::string write_workspace_scripts_json(const std::vector<WorkspaceScript>& scripts);

// The make targets of a Makefile's text, in file order.
std::vector<std::string> makefile_targets(std::string_view text);

// Windows PowerShell: "-NoExit", "-Command", "Set-Location -LiteralPath '<root>'; <command>",
// single quotes doubled; words that are not plain or start with '-' are single-quoted.
std::vector<std::string> powershell_script_args(std::string_view root,
                                                const std::vector<std::string>& words);

}  // namespace ulvaro::repo
