#include "shell_integration/shell_integration.hpp"

#include <array>
#include <system_error>

#include "app/data_dir.hpp"
#include "core/os_error.hpp"
#include "core/text_util.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace ulvaro::shell_integration {

const std::string_view kZshScript =
    "# Ulvaro shell integration (OSC 133)\n"
    "autoload -Uz add-zsh-hook\n"
    "__ulvo_preexec() { printf '\\033]133;C\\007' }\n"
    "__ulvo_precmd() { local code=$?; printf '\\033]133;D;exit=%s\\007' \"$code\"; "
    "printf '\\033]133;A\\007'; printf '\\033]133;B\\007' }\n"
    "add-zsh-hook preexec __ulvo_preexec\n"
    "add-zsh-hook precmd __ulvo_precmd\n";

const std::string_view kBashScript =
    "# Ulvaro shell integration (OSC 133)\n"
    "__ulvo_running=0\n"
    "__ulvo_preexec() {\n"
    "  if [ \"$__ulvo_running\" = 0 ]; then printf '\\033]133;C\\007'; __ulvo_running=1; fi\n"
    "}\n"
    "__ulvo_prompt() {\n"
    "  local code=$?\n"
    "  if [ \"$__ulvo_running\" = 1 ]; then printf '\\033]133;D;exit=%s\\007' \"$code\"; "
    "__ulvo_running=0; fi\n"
    "  printf '\\033]133;A\\007'\n"
    "  printf '\\033]133;B\\007'\n"
    "}\n"
    "trap '__ulvo_preexec' DEBUG\n"
    "PROMPT_COMMAND=\"__ulvo_prompt${PROMPT_COMMAND:+;$PROMPT_COMMAND}\"\n";

const std::string_view kPowerShellScript =
    "# Ulvaro shell integration (OSC 133)\n"
    "if (Get-Module -ListAvailable PSReadLine) {\n"
    "  $script:UlvoOriginalPrompt = (Get-Item Function:\\prompt).ScriptBlock\n"
    "  $global:UlvoCommandRunning = $false\n"
    "  function global:prompt {\n"
    "    if ($global:UlvoCommandRunning) {\n"
    "      $code = $LASTEXITCODE\n"
    "      if ($null -eq $code) { $code = 0 }\n"
    "      [Console]::Write(\"`e]133;D;exit=$code`a\")\n"
    "      $global:UlvoCommandRunning = $false\n"
    "    }\n"
    "    [Console]::Write(\"`e]133;A`a\")\n"
    "    $value = & $script:UlvoOriginalPrompt\n"
    "    [Console]::Write(\"`e]133;B`a\")\n"
    "    $value\n"
    "  }\n"
    "  Set-PSReadLineKeyHandler -Key Enter -ScriptBlock {\n"
    "    [Console]::Write(\"`e]133;C`a\")\n"
    "    $global:UlvoCommandRunning = $true\n"
    "    [Microsoft.PowerShell.PSConsoleReadLine]::AcceptLine()\n"
    "  }\n"
    "}\n";

namespace {

struct Script {
    std::string_view name;
    std::string_view file;
    std::string_view load_prefix;  // the path follows, then a closing quote
    const std::string_view* text;
};

const std::array<Script, 4> kScripts = {{
    {"zsh", "ulvo.zsh", "source '", &kZshScript},
    {"bash", "ulvo.bash", "source '", &kBashScript},
    {"pwsh", "ulvo.ps1", ". '", &kPowerShellScript},
    {"powershell", "ulvo.ps1", ". '", &kPowerShellScript},
}};

}  // namespace

std::string to_json(const ShellIntegrationScript& s) {
    return json::Writer()
        .begin_object()
        .key("path")
        .str(s.path)
        .key("sourceCommand")
        .str(s.source_command)
        .end_object()
        .take();
}

Result<ShellIntegrationScript> install_into(const std::filesystem::path& dir,
                                            std::string_view shell) {
    const std::string name = text::ascii_lower(shell);
    const Script* script = nullptr;
    for (const auto& s : kScripts)
        if (s.name == name) script = &s;
    if (!script) return fail("supported shells are powershell, bash, and zsh");

    if (auto s = platform::create_private_dir_all(dir); !s) return fail(s.error());
    const std::filesystem::path file = dir / script->file;
    if (auto s = platform::replace_file(file, *script->text); !s) return fail(s.error());

    ShellIntegrationScript out;
    out.path = file.string();
    out.source_command = std::string(script->load_prefix) + out.path + "'";
    return out;
}

std::filesystem::path scripts_dir() {
    return app_data_dir() / "shell-integration";
}

Result<ShellIntegrationScript> shell_integration_install(std::string_view shell) {
    return install_into(scripts_dir(), shell);
}

Status install_all_scripts() {
    for (std::string_view shell : {"zsh", "bash", "powershell"})
        if (auto s = shell_integration_install(shell); !s) return fail(s.error());
    return {};
}

}  // namespace ulvaro::shell_integration

namespace ulvaro {
namespace {

cmd::Reply shell_integration_install_command(cmd::Call& call) {
    cmd::Args args(call);
    auto shell = args.text("shell");
    if (!shell) return fail(shell.error());
    auto script = shell_integration::shell_integration_install(*shell);
    if (!script) return fail(script.error());
    return shell_integration::to_json(*script);
}

constexpr std::array<cmd::CommandDef, 1> kCommands = {{
    {"shell_integration_install", shell_integration_install_command},
}};

}  // namespace

std::span<const cmd::CommandDef> shell_integration_commands() {
    return kCommands;
}

}  // namespace ulvaro
