#include "platform/script_shell.hpp"

namespace ulvaro::platform {
namespace {

bool plain(const std::string& w) {
    if (w.empty()) return false;
    for (char c : w) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.' || c == ':' || c == '/' || c == '+' || c == '=';
        if (!ok) return false;
    }
    return true;
}

std::string sh_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

ShellLaunch script_in_directory(const std::string& directory,
                                const std::vector<std::string>& words) {
    std::string command;
    for (const auto& w : words) {
        if (!command.empty()) command += ' ';
        command += plain(w) ? w : sh_quote(w);
    }
    // The command runs only where it belongs; the shell that stays open
    // inherits the directory. Ctrl+C stops the command, not this script
    // (a handler, unlike an ignored signal, is not passed on to the command).
    std::string script = "trap : INT; cd -- " + sh_quote(directory) + " && " + command +
                         "; exec \"${SHELL:-/bin/sh}\" -i";
    return {"/bin/sh", {"-c", std::move(script)}};
}

}  // namespace ulvaro::platform
