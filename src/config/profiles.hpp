#pragma once
// Detection of the installed shells as profiles (get_profiles). The Windows
// text handling (PATH with quoted segments, the UTF-16 listing of
// `wsl.exe -l -q`) is plain text work and runs everywhere.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/profile.hpp"

namespace ulvaro::config {

// Git for Windows' two standard places for bash.exe, in the order tried.
inline constexpr const char* kWindowsGitBashPaths[] = {
    "C:\\Program Files\\Git\\bin\\bash.exe",
    "C:\\Program Files (x86)\\Git\\bin\\bash.exe",
};

// Windows path-list rules: ';' separates, double quotes group and are dropped.
std::vector<std::string> split_windows_search_path(std::string_view value);

// Little-endian 16-bit units; a last odd byte is dropped.
std::vector<char16_t> decode_utf16_output(std::string_view bytes);
// UTF-16 to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf16_to_utf8_lossy(const std::vector<char16_t>& units);

// The next distribution name of a decoded listing from `pos`, advancing it;
// empty at the end. Blank lines are skipped.
std::optional<std::string> next_wsl_distro(std::string_view text, std::size_t& pos);
std::vector<std::string> parse_wsl_distros(std::string_view text);

// Adds the profile unless one with the same name (ASCII case ignored) exists.
void push_profile_unique(std::vector<Profile>& list, std::string name, std::string command,
                         std::vector<std::string> args = {});

// What detection looks at, so the algorithm can run on any system's facts.
struct ShellHost {
    // The system's own shells (login shell first) as name and command. Where
    // there are any, they take the place of Windows PowerShell and Command
    // Prompt, which the system does not have.
    struct OwnShell {
        std::string name;
        std::string command;
    };
    std::vector<OwnShell> own_shells;
    std::optional<std::string> path_env;  // PATH, when set
    std::function<std::vector<std::filesystem::path>(std::string_view)> split_path;
    std::vector<std::string> pwsh_file_names;  // looked for in each PATH directory
    std::vector<std::filesystem::path> git_bash_paths;
    std::string wsl_program = "wsl.exe";
};

// This machine's facts.
ShellHost this_shell_host();

// Never fails: every problem only leaves entries out.
std::vector<Profile> detect_profiles(const ShellHost& host);
std::vector<Profile> get_profiles();

}  // namespace ulvaro::config
