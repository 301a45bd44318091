#pragma once
// What a program started on one of our terminals is told about it: TERM
// names the terminal type whose sequences it should send (one the machine
// has a description of), COLORTERM that 24-bit colours are shown.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ulvaro::platform::posix {

// The folders terminal descriptions are read from for the environment `env`,
// in the order ncurses searches them: $TERMINFO, ~/.terminfo, each entry of
// $TERMINFO_DIRS, then the system folders.
std::vector<std::filesystem::path> terminfo_dirs(char** env);

// Whether one of `dirs` holds a compiled description named `name`, filed
// under its first letter or under that letter's hex code.
bool terminfo_has(const std::vector<std::filesystem::path>& dirs, std::string_view name);

// `env` in its order, without the TERM and COLORTERM it inherited (they
// describe another terminal), then ours: xterm-256color, or xterm where the
// machine has no description of it, and truecolor.
std::vector<std::string> terminal_environment(char** env);

}  // namespace ulvaro::platform::posix
