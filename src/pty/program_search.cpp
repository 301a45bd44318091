/*
 * Builds and searches the list of places a Windows program name may live, using only string
 * handling. windows_program_candidates splits PATH on ';', skips empty entries, and joins each
 * directory with the name as given and then with the name under each PATHEXT extension.
 * windows_find_program tests these candidates in order with the caller's exists predicate. It
 * returns the first match, or the bare name when none exists.
 */
#include "pty/program_search.hpp"

namespace ulvaro::pty {
namespace {

// Empty pieces are kept: "a;;b" gives "a", "", "b", and "" gives one empty piece, so callers drop
// empty entries themselves.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(sep, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// "C:\x", "\\server\x", "\x": not joined to a PATH directory.
bool is_rooted(const std::string& name) {
    if (!name.empty() && is_separator(name[0])) return true;
    // A colon in second place counts as rooted, so "C:x" is left unjoined as well as "C:\x".
    return name.size() >= 2 && name[1] == ':';
}

// The name with its extension (after the last dot of the last component,
// a leading dot not counting) replaced; `ext` may carry its dot or not.
std::string with_extension(const std::string& name, const std::string& ext) {
    // base is the index just past the last separator, so a dot inside a directory name is ignored.
    // For "v1.2\tool", base is 5 and the dot is at 2, so the whole name is the stem.
    std::size_t base = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (is_separator(name[i])) base = i + 1;
    std::size_t dot = name.rfind('.');
    // Requiring dot > base keeps a leading dot: ".cfg" has no extension to replace.
    std::string stem = (dot != std::string::npos && dot > base) ? name.substr(0, dot) : name;
    std::string bare = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
    // An ext of "." strips the extension: "tool.cmd" becomes "tool".
    return bare.empty() ? stem : stem + "." + bare;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || is_rooted(name)) return name;
    // A trailing separator is not doubled: "C:\bin\" and "x" give "C:\bin\x".
    return is_separator(dir.back()) ? dir + name : dir + "\\" + name;
}

}  // namespace

std::vector<std::string> windows_program_candidates(const std::string& name,
                                                    const std::optional<std::string>& path_var,
                                                    const std::optional<std::string>& pathext_var) {
    std::vector<std::string> exts;
    // PATHEXT unset means ".EXE"; PATHEXT set but empty gives no extensions, so only bare names
    // are tried.
    for (auto& e : split(pathext_var.value_or(".EXE"), ';'))
        if (!e.empty()) exts.push_back(e);
    std::vector<std::string> out;
    // With no PATH at all there are no candidates, and the search falls back to the name.
    if (!path_var) return out;
    for (const auto& dir : split(*path_var, ';')) {
        if (dir.empty()) continue;
        // Each directory adds 1 + exts.size() candidates. A rooted name yields the same paths
        // again for every directory.
        out.push_back(join(dir, name));
        for (const auto& ext : exts) out.push_back(join(dir, with_extension(name, ext)));
    }
    return out;
}

std::string windows_find_program(const std::string& name,
                                 const std::optional<std::string>& path_var,
                                 const std::optional<std::string>& pathext_var,
                                 const std::function<bool(const std::string&)>& exists) {
    for (const auto& candidate : windows_program_candidates(name, path_var, pathext_var))
        if (exists(candidate)) return candidate;
    return name;
}

}  // namespace ulvaro::pty
