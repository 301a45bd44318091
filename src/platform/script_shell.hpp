#pragma once
// A terminal profile's command line that starts in a directory, runs one
// command there and then stays in an interactive shell.
#include <string>
#include <vector>

namespace ulvaro::platform {

struct ShellLaunch {
    std::string program;
    std::vector<std::string> args;
};

// `words` form the command: the first is the program, the rest its
// arguments; words that are not plain are quoted for the shell.
ShellLaunch script_in_directory(const std::string& directory,
                                const std::vector<std::string>& words);

}  // namespace ulvaro::platform
