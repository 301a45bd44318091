/*
 * Writes fixed OSC 133 scripts for zsh, bash and PowerShell into a folder and returns where each
 * went, plus the line a user adds to a profile to load it. install_into lowercases the shell name
 * and looks it up in kScripts. It then creates the folder, rewrites the script file and builds the
 * load line from the row's prefix and the path. shell_integration_install and install_all_scripts
 * both go through install_into with scripts_dir(). The one command handler reads a "shell"
 * argument and answers with to_json of the result.
 */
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

// preexec escapes "%" first, then ";", newline and tab, so the "%" of an escape added later is not
// escaped again ("a;b" becomes "a%3Bb"). Text that still holds another control character, or is
// over 2000 characters, is dropped, and C is then sent without a command field. precmd takes $?
// before anything else runs, then sends D and A. It removes every earlier B from PS1 before
// appending one, so running it again does not stack marks.
const std::string_view kZshScript =
    "# Ulvaro shell integration (OSC 133)\n"
    "# B ends the prompt itself: what is printed before the prompt is no part of\n"
    "# the command line. C names the line about to run, escaped as %XX.\n"
    "autoload -Uz add-zsh-hook\n"
    "__ulvo_b=$'%{\\033]133;B\\007%}'\n"
    "__ulvo_preexec() {\n"
    "  local text=$1\n"
    "  text=${text//\\%/%25}\n"
    "  text=${text//;/%3B}\n"
    "  text=${text//$'\\n'/%0A}\n"
    "  text=${text//$'\\t'/%09}\n"
    "  if [[ $text == *[[:cntrl:]]* ]] || (( ${#text} > 2000 )); then text=; fi\n"
    "  printf '\\033]133;C%s\\007' \"${text:+;command=$text}\"\n"
    "}\n"
    "__ulvo_precmd() {\n"
    "  local code=$?\n"
    "  printf '\\033]133;D;exit=%s\\007' \"$code\"\n"
    "  printf '\\033]133;A\\007'\n"
    "  PS1=${PS1//$__ulvo_b/}$__ulvo_b\n"
    "}\n"
    "add-zsh-hook preexec __ulvo_preexec\n"
    "add-zsh-hook precmd __ulvo_precmd\n";

// Expanding PS0 sets __ulvo_line to 1 as a side effect and yields an empty string, because it is a
// substring of length 0. The DEBUG trap runs before every simple command, PROMPT_COMMAND's
// included. It acts only while that flag is set and clears it, so only the first command of a line
// sends C. The command text is taken from "history 1" only when its number equals HISTCMD as read
// at the last prompt. The text starts after the number and the two characters that follow it.
// __ulvo_prompt goes first in PROMPT_COMMAND, so $? is still the command's.
const std::string_view kBashScript =
    "# Ulvaro shell integration (OSC 133)\n"
    "# C only for a line read at the prompt (PS0 shows only then: never for an\n"
    "# empty line or one given up with Ctrl+C, nor for PROMPT_COMMAND), naming\n"
    "# the line, escaped as %XX, when the history holds it. B ends the prompt\n"
    "# itself, so job notices printed before the prompt are no part of the line.\n"
    "__ulvo_running=0\n"
    "__ulvo_line=0\n"
    "__ulvo_next=\n"
    "__ulvo_b='\\[\\033]133;B\\007\\]'\n"
    "__ulvo_ps0='${__ulvo_running:$((__ulvo_line=1,0)):0}'\n"
    "__ulvo_preexec() {\n"
    "  local code=$? entry number text=\n"
    "  [ \"$__ulvo_line\" = 1 ] || return 0\n"
    "  __ulvo_line=0\n"
    "  if [ \"$__ulvo_running\" = 1 ]; then printf '\\033]133;D;exit=%s\\007' \"$code\"; fi\n"
    "  __ulvo_running=1\n"
    "  if [[ -o history ]]; then\n"
    "    entry=$(HISTTIMEFORMAT= builtin history 1)\n"
    "    entry=${entry#\"${entry%%[! ]*}\"}\n"
    "    number=${entry%%[!0-9]*}\n"
    "    # An entry of its own: a line the history left out would read as the one before.\n"
    "    if [ -n \"$number\" ] && [ \"$number\" = \"$__ulvo_next\" ]; then\n"
    "      __ulvo_next=$((number + 1))\n"
    "      text=${entry:${#number}+2}\n"
    "      text=${text//%/%25}\n"
    "      text=${text//;/%3B}\n"
    "      text=${text//$'\\n'/%0A}\n"
    "      text=${text//$'\\t'/%09}\n"
    "      if [[ $text == *[[:cntrl:]]* ]] || [ ${#text} -gt 2000 ]; then text=; fi\n"
    "    fi\n"
    "  fi\n"
    "  printf '\\033]133;C%s\\007' \"${text:+;command=$text}\"\n"
    "}\n"
    "__ulvo_prompt() {\n"
    "  local code=$?\n"
    "  if [ \"$__ulvo_running\" = 1 ]; then printf '\\033]133;D;exit=%s\\007' \"$code\"; "
    "__ulvo_running=0; fi\n"
    "  __ulvo_line=0\n"
    "  __ulvo_next=${HISTCMD-}\n"
    "  printf '\\033]133;A\\007'\n"
    "  PS1=${PS1//\"$__ulvo_b\"/}$__ulvo_b\n"
    "  PS0=$__ulvo_ps0${PS0:+${PS0//\"$__ulvo_ps0\"/}}\n"
    "}\n"
    "trap '__ulvo_preexec \"$_\"' DEBUG\n"
    "PROMPT_COMMAND=\"__ulvo_prompt${PROMPT_COMMAND:+;$PROMPT_COMMAND}\"\n";

// Applies only when PSReadLine is available. It wraps the prompt function that exists when the
// script loads, writing A before its output and B after it. The Enter handler writes C, with no
// command text, and sets the running flag. The next prompt therefore writes D with $LASTEXITCODE,
// or 0 when that is null.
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

// One supported shell: the lowercased name it is asked for by, the file written into the folder,
// and the script text.
struct Script {
    std::string_view name;
    std::string_view file;
    std::string_view load_prefix;  // the path follows, then a closing quote
    // Points at one of the script constants above; two rows share the PowerShell one.
    const std::string_view* text;
};

// "pwsh" and "powershell" write the same ulvo.ps1, so installing either one rewrites the file for
// both.
const std::array<Script, 4> kScripts = {{
    {"zsh", "ulvo.zsh", "source '", &kZshScript},
    {"bash", "ulvo.bash", "source '", &kBashScript},
    {"pwsh", "ulvo.ps1", ". '", &kPowerShellScript},
    {"powershell", "ulvo.ps1", ". '", &kPowerShellScript},
}};

}  // namespace

// Gives {"path": ..., "sourceCommand": ...}, the reply shape of the install command.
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
    // Lowercased so that "Bash" or "ZSH" match the table's names.
    const std::string name = text::ascii_lower(shell);
    const Script* script = nullptr;
    // The loop does not stop at a match; the names are distinct, so at most one row is found.
    for (const auto& s : kScripts)
        if (s.name == name) script = &s;
    // An unknown name fails before anything is created or written.
    if (!script) return fail("supported shells are powershell, bash, and zsh");

    // The folder and its parents come first; writing the file would fail without them.
    if (auto s = platform::create_private_dir_all(dir); !s) return fail(s.error());
    const std::filesystem::path file = dir / script->file;
    // The file is rewritten on every install, so a later install replaces an older script text.
    if (auto s = platform::replace_file(file, *script->text); !s) return fail(s.error());

    ShellIntegrationScript out;
    out.path = file.string();
    // For a path /d/ulvo.bash the bash row gives "source '/d/ulvo.bash'"; the PowerShell rows give
    // ". '/d/ulvo.ps1'".
    out.source_command = std::string(script->load_prefix) + out.path + "'";
    return out;
}

std::filesystem::path scripts_dir() {
    return app_data_dir() / "shell-integration";
}

Result<ShellIntegrationScript> shell_integration_install(std::string_view shell) {
    return install_into(scripts_dir(), shell);
}

// Written in the order zsh, bash, powershell. The first failure ends the run, and scripts written
// before it stay.
Status install_all_scripts() {
    for (std::string_view shell : {"zsh", "bash", "powershell"})
        if (auto s = shell_integration_install(shell); !s) return fail(s.error());
    return {};
}

}  // namespace ulvaro::shell_integration

namespace ulvaro {
namespace {

// A missing "shell" argument and a failed install both come back as failures with their own text.
cmd::Reply shell_integration_install_command(cmd::Call& call) {
    cmd::Args args(call);
    auto shell = args.text("shell");
    if (!shell) return fail(shell.error());
    auto script = shell_integration::shell_integration_install(*shell);
    if (!script) return fail(script.error());
    return shell_integration::to_json(*script);
}

// The dispatch table this file offers, a single command.
constexpr std::array<cmd::CommandDef, 1> kCommands = {{
    {"shell_integration_install", shell_integration_install_command},
}};

}  // namespace

std::span<const cmd::CommandDef> shell_integration_commands() {
    return kCommands;
}

}  // namespace ulvaro
