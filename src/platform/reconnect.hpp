#pragma once
// A terminal command that runs a program again each time it ends, asking
// first, and leaves the user at an interactive shell once they stop.
#include <string>
#include <vector>

namespace ulvaro::platform {

struct CommandLine {
    std::string command;
    std::vector<std::string> args;
};

// The loop around `ssh` with these arguments, prompting `prompt` between runs
// and stopping on q or Q.
CommandLine reconnect_loop(const std::vector<std::string>& ssh_args, const std::string& prompt);

}  // namespace ulvaro::platform
