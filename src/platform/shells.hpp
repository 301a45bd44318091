#pragma once
// Facts about installed shells that differ by system: how the program
// search path is split, the file names a Windows program name may have on
// disk, where Git for Windows keeps its bash, and the system's own shells.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ulvaro::platform {

// The directories of a PATH value, split by this system's path-list rules.
std::vector<std::filesystem::path> split_search_path(std::string_view value);

// File names under which the program `exe_name` ("pwsh.exe") may stand in a
// directory of the search path, in the order to try.
std::vector<std::string> program_file_names(std::string_view exe_name);

// Git Bash's standard install places, in the order to try (none where Git
// for Windows does not exist).
std::vector<std::filesystem::path> git_bash_locations();

// The shell a new terminal runs by default: the user's login shell on
// POSIX systems (what the Windows shell names stand for there).
std::filesystem::path login_shell();

// The shells to offer as profiles, in order: the login shell first, then the
// other installed shells the system lists (/etc/shells), existing files only.
// Empty where the system's shells are the Windows ones.
std::vector<std::filesystem::path> own_shells();

// A shell's profile name and tab title: its program name ("bash").
std::string shell_title(const std::filesystem::path& shell);

}  // namespace ulvaro::platform
