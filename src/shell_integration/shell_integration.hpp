#pragma once
// OSC 133 prompt/command marks for zsh, bash and PowerShell: fixed scripts
// written into the data directory, loaded by the user with the returned line.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "core/result.hpp"

namespace ulvaro::shell_integration {

extern const std::string_view kZshScript;
extern const std::string_view kBashScript;
extern const std::string_view kPowerShellScript;

struct ShellIntegrationScript {
    std::string path;
    std::string source_command;
};

std::string to_json(const ShellIntegrationScript& s);

// Writes the script for `shell` into `dir` (created with its parents).
Result<ShellIntegrationScript> install_into(const std::filesystem::path& dir,
                                            std::string_view shell);

// The "shell-integration" folder of the data directory.
std::filesystem::path scripts_dir();

// Into scripts_dir().
Result<ShellIntegrationScript> shell_integration_install(std::string_view shell);

// All three scripts, as shell_integration_install writes each, so that a
// user's shell profile can load them from the first start on. Nothing here
// loads a script into a shell.
Status install_all_scripts();

}  // namespace ulvaro::shell_integration

namespace ulvaro {
std::span<const cmd::CommandDef> shell_integration_commands();
}
