/*
 * Works out which shells the user can pick on POSIX systems. login_shell tries $SHELL, then the
 * user's passwd entry, then "/bin/sh". own_shells puts that shell first and adds each absolute
 * path in /etc/shells that find_program resolves. The PATH splitting and ".exe" handling give the
 * shared program lookup its rules here.
 */
#include "platform/shells.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/text_util.hpp"
#include "platform/posix/passwd.hpp"
#include "platform/process.hpp"

namespace ulvaro::platform {
namespace {

std::optional<std::filesystem::path> passwd_shell() {
    auto entry = posix::own_passwd_entry();
    // An entry that is unreadable or names no shell falls through to /bin/sh in login_shell.
    if (!entry || entry->shell.empty()) return std::nullopt;
    return find_program(entry->shell);
}

}  // namespace

std::vector<std::filesystem::path> split_search_path(std::string_view value) {
    // Colon-separated; an empty entry means the current directory.
    std::vector<std::filesystem::path> out;
    std::size_t start = 0;
    for (;;) {
        auto colon = value.find(':', start);
        // On the last entry colon is npos, so the length npos - start still runs past the end and
        // substr takes the rest; "/bin::/usr/bin" yields "/bin", "", "/usr/bin".
        out.emplace_back(std::string(value.substr(start, colon - start)));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return out;
}

std::vector<std::string> program_file_names(std::string_view exe_name) {
    // Programs here carry no ".exe"; the platform runs "x.exe" as "x".
    std::vector<std::string> names{std::string(exe_name)};
    // "ssh.exe" gives {"ssh.exe", "ssh"}; a bare ".exe" has size 4 and is kept alone.
    if (exe_name.size() > 4 && exe_name.substr(exe_name.size() - 4) == ".exe")
        names.emplace_back(exe_name.substr(0, exe_name.size() - 4));
    return names;
}

std::vector<std::filesystem::path> git_bash_locations() {
    return {};
}

std::filesystem::path login_shell() {
    // $SHELL is the login shell unless the user chose another for this session.
    if (const char* shell = std::getenv("SHELL"); shell && *shell)
        if (auto p = find_program(shell)) return *p;
    if (auto p = passwd_shell()) return *p;
    return "/bin/sh";
}

std::vector<std::filesystem::path> own_shells() {
    std::vector<std::filesystem::path> out{login_shell()};
    std::ifstream in("/etc/shells");
    std::stringstream text;
    // A missing /etc/shells reads as empty text, leaving just the login shell.
    text << in.rdbuf();
    const std::string listed = text.str();
    for (std::string_view line : text::split_lines(listed)) {
        line = text::trim(line);
        if (line.empty() || line.front() != '/') continue;  // comments and junk
        std::filesystem::path p(line);
        // Only the login shell, already first, is skipped here.
        if (p == out.front()) continue;
        if (find_program(p.string())) out.push_back(p);
    }
    return out;
}

std::string shell_title(const std::filesystem::path& shell) {
    return shell.filename().string();
}

}  // namespace ulvaro::platform
