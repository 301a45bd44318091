#include "platform/reconnect.hpp"

namespace ulvaro::platform {

CommandLine reconnect_loop(const std::vector<std::string>& ssh_args, const std::string& prompt) {
    // The ssh arguments travel as positional parameters and the prompt as
    // the script's first one, so nothing user-given is ever parsed by sh.
    static const std::string script =
        "prompt=$1; shift; "
        "while :; do ssh \"$@\"; printf '%s: ' \"$prompt\"; "
        "IFS= read -r answer || break; "
        "case $answer in [qQ]) break ;; esac; done; "
        "exec \"${SHELL:-/bin/sh}\" -i";
    CommandLine c;
    c.command = "/bin/sh";
    c.args = {"-c", script, "sh", prompt};
    c.args.insert(c.args.end(), ssh_args.begin(), ssh_args.end());
    return c;
}

}  // namespace ulvaro::platform
