/*
 * Works out which shells to offer as profiles from a ShellHost, which can hold this machine's
 * facts or any others. detect_profiles lists the host's own shells if there are any and the
 * Windows shells if not, then adds the first Git Bash path that exists, then one entry for each
 * name that `wsl -l -q` prints. The helpers turn that little-endian UTF-16 listing into UTF-8
 * lines. push_profile_unique stops a second entry with the same ASCII-case-folded name.
 */
#include "config/profiles.hpp"

#include <cstdlib>

#include "core/text_util.hpp"
#include "platform/process.hpp"
#include "platform/shells.hpp"

namespace ulvaro::config {
namespace {

// Standard UTF-8 encoding using 1 to 4 bytes. For example, U+00E9 is at least 0x80 and below
// 0x800, so it becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool names_regular_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);  // links followed
}

}  // namespace

// A quote only toggles grouping and is never copied. For example, `a;"b;c";d` gives a, b;c and d.
// Empty input gives one empty string, and a trailing ';' gives a trailing empty element.
std::vector<std::string> split_windows_search_path(std::string_view value) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            out.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back(std::move(current));
    return out;
}

// For example, the bytes 41 00 42 00 give the units 0x41 and 0x42. The low byte comes first in
// each pair.
std::vector<char16_t> decode_utf16_output(std::string_view bytes) {
    std::vector<char16_t> units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return units;
}

std::string utf16_to_utf8_lossy(const std::vector<char16_t>& units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate that is followed by a low one joins with it into one code point. For
        // example, D800 DC00 gives 0x10000 + 0 + 0 = U+10000, and the second unit is skipped.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::optional<std::string> next_wsl_distro(std::string_view text, std::size_t& pos) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // With no line feed left, npos as the count takes the rest of the text, and pos moves to
        // the end so the loop stops.
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim(line);
        while (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
        if (!line.empty()) return std::string(line);
    }
    return std::nullopt;
}

std::vector<std::string> parse_wsl_distros(std::string_view text) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (auto name = next_wsl_distro(text, pos)) names.push_back(std::move(*name));
    return names;
}

void push_profile_unique(std::vector<Profile>& list, std::string name, std::string command,
                         std::vector<std::string> args) {
    // The name is folded to ASCII lower case, so "git bash" counts as a duplicate of "Git Bash".
    // Comparison is against every entry already in the list.
    const std::string key = text::ascii_lower(name);
    for (const auto& p : list)
        if (text::ascii_lower(p.name) == key) return;
    list.push_back(Profile{std::move(name), std::move(command), std::move(args), {}, {}});
}

ShellHost this_shell_host() {
    ShellHost host;
    if (const char* path = std::getenv("PATH")) host.path_env = path;
    host.split_path = platform::split_search_path;
    host.pwsh_file_names = platform::program_file_names("pwsh.exe");
    host.git_bash_paths = platform::git_bash_locations();
    for (const auto& shell : platform::own_shells())
        host.own_shells.push_back({platform::shell_title(shell), shell.string()});
    return host;
}

static void push_windows_shells(std::vector<Profile>& list, const ShellHost& host) {
    // The pwsh search runs only when both PATH and a splitter are present. The outer loop stops at
    // the first directory holding any of the candidate file names.
    if (host.path_env && host.split_path) {
        bool found = false;
        for (const auto& dir : host.split_path(*host.path_env)) {
            for (const auto& file : host.pwsh_file_names)
                if (names_regular_file(dir / file)) found = true;
            if (found) break;
        }
        // The bare name, so the system looks it up again at start.
        if (found) push_profile_unique(list, "PowerShell 7", "pwsh.exe");
    }
    // These two are added whenever the Windows branch runs, without any check that they exist.
    push_profile_unique(list, "Windows PowerShell", "powershell.exe");
    push_profile_unique(list, "Command Prompt", "cmd.exe");
}

std::vector<Profile> detect_profiles(const ShellHost& host) {
    std::vector<Profile> list;
    // A system with shells of its own lists them, the login shell first
    // (PowerShell too, where installed, is one of them).
    if (host.own_shells.empty()) push_windows_shells(list, host);
    for (const auto& shell : host.own_shells) push_profile_unique(list, shell.name, shell.command);
    // Only the first existing candidate becomes Git Bash, started with `-i -l`.
    for (const auto& bash : host.git_bash_paths) {
        if (names_regular_file(bash)) {
            push_profile_unique(list, "Git Bash", bash.string(), {"-i", "-l"});
            break;
        }
    }
    platform::RunOptions options;
    // An explicit empty stdin_data is given to the listing run.
    options.stdin_data = std::string();
    auto run = platform::run_program(host.wsl_program, {"-l", "-q"}, options);
    // If the run fails or the exit status is not success, no WSL entries are added and no error is
    // reported.
    if (run && run->status.success()) {
        auto text = utf16_to_utf8_lossy(decode_utf16_output(run->out));
        for (auto& name : parse_wsl_distros(text))
            list.push_back(Profile{"WSL: " + name, "wsl.exe", {"-d", name}, {}, {}});
    }
    return list;
}

std::vector<Profile> get_profiles() {
    return detect_profiles(this_shell_host());
}

}  // namespace ulvaro::config
