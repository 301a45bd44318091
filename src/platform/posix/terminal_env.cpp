/*
 * Builds the environment for programs started on our terminals. It drops the inherited TERM and
 * COLORTERM, then sets TERM to xterm-256color where a compiled description of it exists, else
 * xterm. It searches $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and the system folders for that file.
 */
#include "platform/posix/terminal_env.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <optional>

namespace ulvaro::platform::posix {
namespace {

constexpr std::string_view kTerm = "xterm-256color";
constexpr std::string_view kFallbackTerm = "xterm";
constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// Whether the environment entry `entry` ("NAME=value") sets `name`.
bool names(std::string_view entry, std::string_view name) {
    // The '=' check keeps "TERMINFO" from matching "TERMINFO_DIRS=x", whose character after the
    // name is '_'; the size check keeps that index in range.
    return entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=';
}

// The first matching entry wins; a null env finds nothing.
std::optional<std::string_view> value_of(char** env, std::string_view name) {
    for (char** e = env; e && *e; ++e)
        if (std::string_view entry(*e); names(entry, name)) return entry.substr(name.size() + 1);
    return std::nullopt;
}

bool is_file(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::filesystem::path> terminfo_dirs(char** env) {
    std::vector<std::filesystem::path> dirs;
    // An empty $TERMINFO or $HOME adds no folder.
    if (auto dir = value_of(env, "TERMINFO"); dir && !dir->empty()) dirs.emplace_back(*dir);
    if (auto home = value_of(env, "HOME"); home && !home->empty())
        dirs.push_back(std::filesystem::path(*home) / ".terminfo");
    if (auto list = value_of(env, "TERMINFO_DIRS")) {
        // An empty entry stands for the system folders, which come last anyway.
        std::size_t at = 0;
        // The bound is <= so a last entry without a trailing colon is read; "a::b" gives "a" and
        // "b", and after a trailing colon at passes the size and the loop stops.
        while (at <= list->size()) {
            std::size_t end = list->find(':', at);
            if (end == std::string_view::npos) end = list->size();
            if (end > at) dirs.emplace_back(list->substr(at, end - at));
            at = end + 1;
        }
    }
    for (const char* dir : kSystemDirs) dirs.emplace_back(dir);
    return dirs;
}

bool terminfo_has(const std::vector<std::filesystem::path>& dirs, std::string_view name) {
    if (name.empty()) return false;
    char hex[3];
    // 'x' gives "78"; three bytes hold the two digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    for (const auto& dir : dirs)
        if (is_file(dir / std::string(1, name[0]) / name) || is_file(dir / hex / name)) return true;
    return false;
}

std::vector<std::string> terminal_environment(char** env) {
    std::vector<std::string> out;
    for (char** e = env; e && *e; ++e) {
        std::string_view entry(*e);
        if (!names(entry, "TERM") && !names(entry, "COLORTERM")) out.emplace_back(entry);
    }
    // The folders come from the inherited env, so $TERMINFO and $HOME still count even though TERM
    // itself is replaced.
    const bool known = terminfo_has(terminfo_dirs(env), kTerm);
    out.push_back("TERM=" + std::string(known ? kTerm : kFallbackTerm));
    out.emplace_back("COLORTERM=truecolor");
    return out;
}

}  // namespace ulvaro::platform::posix
