/*
 * Manages colour themes kept as TOML files in a themes folder. The built-in themes are fixed rows
 * that builtin_text renders to TOML. ensure_builtin_themes writes them to disk before any listing
 * or saving, and only when a file is missing or is a strict prefix of its text. theme_load parses
 * a named file with read_toml_document and then checks the colours. theme_save checks the name and
 * colours and then writes the file with theme_to_toml. TOML reading first limits bracket depth,
 * then parses with toml11, maps the five keys and formats any fault as a caret diagram. JSON
 * reading and writing use the same five keys.
 */
#include "config/themes.hpp"

#include <fmt/format.h>
#include <tsl/ordered_map.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <toml.hpp>

#include "app/data_dir.hpp"
#include "config/file_io.hpp"
#include "core/os_error.hpp"
#include "core/text_util.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/paths.hpp"

namespace ulvaro::config {
namespace {

struct ThemeRow {
    std::string_view name, background, foreground, cursor, selection;
    // The layout is fixed-width: colour k starts at byte k*8 and is 7 bytes long. builtin_text
    // relies on this.
    std::string_view ansi;  // sixteen colours separated by single spaces
};

constexpr ThemeRow kBuiltinRows[] = {
    {"ayu-dark", "#0a0e14", "#b3b1ad", "#e6b450", "#273747",
     "#01060e #ea6c73 #91b362 #f9af4f #53bdfa #fae994 #90e1c6 #c7c7c7 "
     "#686868 #f07178 #c2d94c #ffb454 #59c2ff #ffee99 #95e6cb #ffffff"},
    {"ayu-mirage", "#1f2430", "#cbccc6", "#ffcc66", "#34455a",
     "#191e2a #ed8274 #a6cc70 #fad07b #6dcbfa #cfbafa #90e1c6 #c7c7c7 "
     "#686868 #f28779 #bae67e #ffd580 #73d0ff #dfbfff #95e6cb #ffffff"},
    {"campbell", "#0c0c0c", "#cccccc", "#cccccc", "#3a3a3a",
     "#0c0c0c #c50f1f #13a10e #c19c00 #0037da #881798 #3a96dd #cccccc "
     "#767676 #e74856 #16c60c #f9f1a5 #3b78ff #b4009e #61d6d6 #f2f2f2"},
    {"catppuccin-latte", "#eff1f5", "#4c4f69", "#dc8a78", "#ccd0da",
     "#5c5f77 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #acb0be "
     "#6c6f85 #d20f39 #40a02b #df8e1d #1e66f5 #ea76cb #179299 #bcc0cc"},
    {"catppuccin-mocha", "#1e1e2e", "#cdd6f4", "#f5e0dc", "#585b70",
     "#45475a #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #bac2de "
     "#585b70 #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #a6adc8"},
    {"dracula", "#282a36", "#f8f8f2", "#f8f8f2", "#44475a",
     "#21222c #ff5555 #50fa7b #f1fa8c #bd93f9 #ff79c6 #8be9fd #f8f8f2 "
     "#6272a4 #ff6e6e #69ff94 #ffffa5 #d6acff #ff92df #a4ffff #ffffff"},
    {"github-dark", "#0d1117", "#c9d1d9", "#c9d1d9", "#264f78",
     "#484f58 #ff7b72 #3fb950 #d29922 #58a6ff #bc8cff #39c5cf #b1bac4 "
     "#6e7681 #ffa198 #56d364 #e3b341 #79c0ff #d2a8ff #56d4dd #f0f6fc"},
    {"github-light", "#ffffff", "#24292f", "#24292f", "#add6ff",
     "#24292f #cf222e #116329 #4d2d00 #0969da #8250df #1b7c83 #6e7781 "
     "#57606a #a40e26 #1a7f37 #633c01 #218bff #a475f9 #3192aa #24292f"},
    {"gruvbox-dark", "#282828", "#ebdbb2", "#ebdbb2", "#504945",
     "#282828 #cc241d #98971a #d79921 #458588 #b16286 #689d6a #a89984 "
     "#928374 #fb4934 #b8bb26 #fabd2f #83a598 #d3869b #8ec07c #ebdbb2"},
    {"gruvbox-light", "#fbf1c7", "#3c3836", "#3c3836", "#ebdbb2",
     "#fbf1c7 #cc241d #98971a #d79921 #458588 #b16286 #689d6a #7c6f64 "
     "#928374 #9d0006 #79740e #b57614 #076678 #8f3f71 #427b58 #3c3836"},
    {"monokai", "#272822", "#f8f8f2", "#f8f8f0", "#49483e",
     "#272822 #f92672 #a6e22e #f4bf75 #66d9ef #ae81ff #a1efe4 #f8f8f2 "
     "#75715e #f92672 #a6e22e #f4bf75 #66d9ef #ae81ff #a1efe4 #f9f8f5"},
    {"nord", "#2e3440", "#d8dee9", "#d8dee9", "#434c5e",
     "#3b4252 #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #88c0d0 #e5e9f0 "
     "#4c566a #bf616a #a3be8c #ebcb8b #81a1c1 #b48ead #8fbcbb #eceff4"},
    {"one-dark", "#1e2227", "#abb2bf", "#528bff", "#3e4451",
     "#1e2227 #e06c75 #98c379 #e5c07b #61afef #c678dd #56b6c2 #abb2bf "
     "#5c6370 #e06c75 #98c379 #e5c07b #61afef #c678dd #56b6c2 #ffffff"},
    {"solarized-dark", "#002b36", "#839496", "#839496", "#073642",
     "#073642 #dc322f #859900 #b58900 #268bd2 #d33682 #2aa198 #eee8d5 "
     "#002b36 #cb4b16 #586e75 #657b83 #839496 #6c71c4 #93a1a1 #fdf6e3"},
    {"solarized-light", "#fdf6e3", "#657b83", "#657b83", "#eee8d5",
     "#073642 #dc322f #859900 #b58900 #268bd2 #d33682 #2aa198 #eee8d5 "
     "#002b36 #cb4b16 #586e75 #657b83 #839496 #6c71c4 #93a1a1 #fdf6e3"},
    {"tokyo-night", "#1a1b26", "#c0caf5", "#c0caf5", "#33467c",
     "#15161e #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #a9b1d6 "
     "#414868 #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #c0caf5"},
    {"tomorrow-night", "#1d1f21", "#c5c8c6", "#c5c8c6", "#373b41",
     "#1d1f21 #cc6666 #b5bd68 #f0c674 #81a2be #b294bb #8abeb7 #c5c8c6 "
     "#969896 #cc6666 #b5bd68 #f0c674 #81a2be #b294bb #8abeb7 #ffffff"},
};

std::string builtin_text(const ThemeRow& r) {
    std::string t;
    // 300 is only a capacity hint; the string grows if the text is longer.
    t.reserve(300);
    auto line = [&](std::string_view key, std::string_view color) {
        // Built-in text uses CRLF line ends, while theme_to_toml writes LF. cut_short compares
        // files against this CRLF form.
        t += fmt::format("{} = \"{}\"\r\n", key, color);
    };
    line("background", r.background);
    line("foreground", r.foreground);
    line("cursor", r.cursor);
    line("selection", r.selection);
    t += "ansi = [\r\n";
    for (int row = 0; row < 4; ++row) {
        t += "    ";
        for (int k = 0; k < 4; ++k) {
            // For example, row 1 and k 1 give element 5, which is read from byte 40.
            std::string_view c = r.ansi.substr(static_cast<std::size_t>((row * 4 + k) * 8), 7);
            // Four colours go on each line; a comma ends each one, including the last on each row.
            t += fmt::format("\"{}\"{}", c, k < 3 ? ", " : ",\r\n");
        }
    }
    t += "]\r\n";
    return t;
}

// The index in this list is the field index: 0 to 3 go through theme_field and 4 is ansi. Both
// readers depend on this order.
constexpr std::string_view kThemeKeys[] = {"background", "foreground", "cursor", "selection",
                                           "ansi"};
// Passed to require_fields so that a JSON theme must have all five keys.
constexpr std::size_t kAllThemeFields[] = {0, 1, 2, 3, 4};

bool has_separator(std::string_view name) {
    return name.find_first_of("/\\:") != std::string_view::npos;
}

// Theme names become file names as they stand, so a saved one must make a
// plain file of its own in the themes folder: not hidden from the user's
// file manager (nor "." or ".."), no control characters, and short enough
// to be shown in a list.
constexpr std::size_t kMaxThemeNameBytes = 128;

Status check_theme_name(std::string_view name) {
    // The checks run in this order, and the first failure's message is returned. Trimming makes a
    // name of only white space fail as blank.
    if (!text::is_valid_utf8(name)) return fail("theme name is invalid: it is not UTF-8 text");
    if (text::trim(name).empty() || has_separator(name)) return fail("theme name is invalid");
    if (name.front() == '.') return fail("theme name is invalid: it cannot start with a dot");
    // The limit counts bytes, not characters, so 43 three-byte characters (129 bytes) fail.
    if (name.size() > kMaxThemeNameBytes)
        return fail(
            fmt::format("theme name is invalid: it is longer than {} bytes", kMaxThemeNameBytes));
    for (std::size_t i = 0; i < name.size();) {
        const char32_t c = text::next_char(name, i);
        // C0 controls, DEL and the C1 range 0x80 to 0x9F are rejected.
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return fail("theme name is invalid: it cannot hold control characters");
    }
    return {};
}

std::filesystem::path theme_file(const std::filesystem::path& dir, const std::string& name) {
    return dir / (name + ".toml");
}

// Any index of 3 or more gives selection, so callers must handle index 4 (ansi) themselves.
std::string* theme_field(ThemeScheme& t, std::size_t i) {
    switch (i) {
        case 0: return &t.background;
        case 1: return &t.foreground;
        case 2: return &t.cursor;
        default: return &t.selection;
    }
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool valid_color(std::string_view c) {
    // This requires exactly '#' and six hex digits of either case. For example, "#1a2B3c" passes,
    // and "#abc" fails on length.
    return c.size() == 7 && c[0] == '#' && std::all_of(c.begin() + 1, c.end(), is_hex);
}

// Reads `ansi` from a sequence of `len` elements: elements first, then the
// length, as a fixed-size array reader sees them.
template <class Element>
Status read_ansi(std::size_t len, const Element& element, std::array<std::string, 16>& out) {
    for (std::size_t i = 0; i < 16; ++i) {
        // Elements are checked before the length, so a 3-element array first reads elements 0 to 2
        // and then fails with length 3. A 17-element array fails only after all 16 read, and
        // reports 17.
        if (i >= len) return fail(json::invalid_length(i, "an array of length 16"));
        auto s = element(i, out[i]);
        if (!s) return s;
    }
    if (len > 16) return fail(json::invalid_length(len, "fewer elements in array"));
    return {};
}

// ---- TOML ------------------------------------------------------------------

using TomlValue = toml::basic_value<toml::discard_comments, tsl::ordered_map, std::vector>;

// Where a fault lies: 1-based line, byte offset in that line, byte length.
struct Place {
    // line is 1-based and byte_column is a 0-based byte offset. fault_text turns these into a
    // 1-based character column.
    std::size_t line = 1;
    std::size_t byte_column = 0;
    std::size_t byte_len = 1;
};

struct TomlFault {
    std::string reason;
    std::optional<Place> place;
};

// Counts every byte that is not a continuation byte (10xxxxxx), so a two-byte character counts
// once.
std::size_t utf8_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string fault_text(std::string_view doc, const TomlFault& f) {
    if (!f.place) return f.reason + "\n";
    // The line as split at line feeds only, so a CR stays part of it.
    std::string_view content;
    {
        std::size_t start = 0, line = 1;
        // If the requested line lies past the end, start is set beyond the text so that content
        // stays empty. The diagram then still shows one caret.
        while (line < f.place->line && start <= doc.size()) {
            std::size_t nl = doc.find('\n', start);
            if (nl == std::string_view::npos) {
                start = doc.size() + 1;
                break;
            }
            start = nl + 1;
            ++line;
        }
        if (start <= doc.size()) {
            std::size_t nl = doc.find('\n', start);
            content = doc.substr(
                start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        }
    }
    std::size_t col = std::min(f.place->byte_column, content.size());
    std::size_t end = std::min(col + f.place->byte_len, content.size());
    std::size_t column = utf8_chars(content.substr(0, col)) + 1;
    std::size_t carets = std::max<std::size_t>(1, utf8_chars(content.substr(col, end - col)));
    std::string line_no = std::to_string(f.place->line);
    std::string gutter(line_no.size() + 1, ' ');
    std::string out = fmt::format("TOML parse error at line {}, column {}\n", line_no, column);
    out += gutter + "|\n";
    out += fmt::format("{} | {}\n", line_no, content);
    // One space after the bar lines up with the space after "3 |". Column spaces then put the
    // first caret under character `column`.
    out += gutter + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
    out += f.reason + "\n";
    return out;
}

Place place_of(const TomlValue& v) {
    const toml::source_location loc = v.location();
    Place p;
    p.line = loc.line();
    // The location's column is 1-based and is changed to the 0-based offset that Place keeps.
    // region is used as the length.
    p.byte_column = loc.column() > 0 ? loc.column() - 1 : 0;
    p.byte_len = loc.region();
    return p;
}

// The value met, described like the JSON reader describes its values.
std::string describe_toml(const TomlValue& v) {
    json::Value j;
    switch (v.type()) {
        // Each TOML value is rebuilt as a json::Value so json::describe can word it. Only the kind
        // matters for arrays and tables, so empty ones are used.
        case toml::value_t::boolean: j = json::Value::from_bool(v.as_boolean()); break;
        case toml::value_t::integer: j = json::Value::from_int(v.as_integer()); break;
        case toml::value_t::floating: j = json::Value::from_double(v.as_floating()); break;
        case toml::value_t::string: j = json::Value::from_string(v.as_string().str); break;
        case toml::value_t::array: j = json::Value::array(); break;
        default: j = json::Value::object(); break;  // tables and date-times
    }
    return json::describe(j);
}

std::optional<TomlFault> read_toml_color(const TomlValue& v, std::string& out) {
    if (!v.is_string())
        return TomlFault{fmt::format("invalid type: {}, expected a string", describe_toml(v)),
                         place_of(v)};
    out = v.as_string().str;
    return std::nullopt;
}

// toml11 reports syntax faults as one formatted text; take the reason and
// the last marked place from it.
TomlFault syntax_fault(const toml::exception& e) {
    // This depends on the text layout of toml11's error messages. If nothing in it matches, the
    // exception's own location is used.
    std::string what = e.what();
    std::vector<std::string> lines;
    {
        std::istringstream in(what);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    TomlFault f;
    std::string first = lines.empty() ? std::string("invalid TOML") : lines[0];
    // The "[error] " tag and a leading "toml::...: " label are removed from the first line,
    // leaving the reason.
    if (first.rfind("[error] ", 0) == 0) first.erase(0, 8);
    if (first.rfind("toml::", 0) == 0) {
        auto colon = first.find(": ");
        if (colon != std::string::npos) first.erase(0, colon + 2);
    }
    f.reason = first;
    std::optional<Place> place;
    std::string hint;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        auto bar = l.find(" | ");
        if (bar == std::string::npos) continue;
        auto digits = l.substr(0, bar);
        auto b = digits.find_first_not_of(' ');
        if (b == std::string::npos ||
            !std::all_of(digits.begin() + static_cast<long>(b), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string& mark = lines[i + 1];
        std::size_t prefix = bar + 3;
        auto m = mark.find_first_of("^~", prefix);
        if (m == std::string::npos) continue;
        Place p;
        p.line = std::stoul(digits.substr(b));
        p.byte_column = m - prefix;
        // The length is the run of the same marker character, so "^^^" gives 3.
        std::size_t run = mark.find_first_not_of(mark[m], m);
        p.byte_len = (run == std::string::npos ? mark.size() : run) - m;
        place = p;
        auto h = mark.find_first_not_of("^~- ", m);
        hint = h == std::string::npos ? std::string() : mark.substr(h);
    }
    if (!hint.empty()) f.reason += "\n" + hint;
    if (place) {
        f.place = place;
    } else {
        const auto& loc = e.location();
        f.place = Place{loc.line(), loc.column() > 0 ? loc.column() - 1u : 0u, loc.region()};
    }
    return f;
}

// The parser descends recursively into arrays and inline tables; a
// hostile file of nested brackets would exhaust the stack. Bound the depth
// (as the JSON reader does) before it sees the text.
constexpr int kMaxTomlDepth = 128;

std::optional<Place> nesting_too_deep(std::string_view t) {
    int depth = 0;
    std::size_t line = 1, line_start = 0, i = 0;
    // The position just after each line feed becomes line_start, so a fault's column is `i -
    // line_start`.
    auto newline = [&](std::size_t at) {
        ++line;
        line_start = at + 1;
    };
    while (i < t.size()) {
        char c = t[i];
        if (c == '\n') {
            newline(i++);
        } else if (c == '#') {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            // Three quotes in a row open a multi-line string.
            const bool multi = t.substr(i, 3) == std::string(3, c);
            i += multi ? 3 : 1;
            while (i < t.size()) {
                // Only basic (double-quoted) strings have escapes. A backslash skips the next
                // byte, and an escaped line feed still counts as a new line.
                if (t[i] == '\\' && c == '"') {
                    if (i + 1 < t.size() && t[i + 1] == '\n') newline(i + 1);
                    i += 2;
                    continue;
                }
                // A single-line string ends at its quote or at a line feed. The line feed is left
                // unconsumed so the main loop counts it.
                if (!multi && (t[i] == c || t[i] == '\n')) break;
                if (multi && t.substr(i, 3) == std::string(3, c)) {
                    i += 2;
                    while (i + 1 < t.size() && t[i + 1] == c) ++i;  // quotes just before the end
                    break;
                }
                if (t[i] == '\n') newline(i);
                ++i;
            }
            // This steps past the closing quote but not past a line feed that ended an unclosed
            // string.
            if (i < t.size() && t[i] != '\n') ++i;
        } else {
            if (c == '[' || c == '{') {
                // Table headers such as `[a]` and `[[a]]` count too, since they use the same
                // brackets. The 129th unclosed opener is reported at its own position.
                if (++depth > kMaxTomlDepth) return Place{line, i - line_start, 1};
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            ++i;
        }
    }
    return std::nullopt;
}

Result<ThemeScheme> read_toml_document(std::string_view text) {
    // The depth check runs before parsing, so toml11 never sees text nested more deeply than
    // kMaxTomlDepth.
    if (auto deep = nesting_too_deep(text))
        return fail(fault_text(text, {"recursion limit exceeded", *deep}));
    TomlValue root;
    try {
        std::istringstream in{std::string(text)};
        root = toml::parse<toml::discard_comments, tsl::ordered_map, std::vector>(in, "theme");
    } catch (const toml::exception& e) {
        return fail(fault_text(text, syntax_fault(e)));
    } catch (const std::exception& e) {
        return fail(fault_text(text, TomlFault{e.what(), std::nullopt}));
    }
    ThemeScheme t;
    bool seen[5] = {};
    // The ordered_map keeps file order, so the first faulty key in the file is the one reported.
    // Keys that are not theme keys are ignored.
    for (const auto& [key, value] : root.as_table()) {
        auto it = std::find(std::begin(kThemeKeys), std::end(kThemeKeys), key);
        if (it == std::end(kThemeKeys)) continue;
        auto i = static_cast<std::size_t>(it - std::begin(kThemeKeys));
        seen[i] = true;
        if (i < 4) {
            if (auto f = read_toml_color(value, *theme_field(t, i)))
                return fail(fault_text(text, *f));
            continue;
        }
        if (!value.is_array())
            return fail(
                fault_text(text, {fmt::format("invalid type: {}, expected an array of length 16",
                                              describe_toml(value)),
                                  place_of(value)}));
        const auto& arr = value.as_array();
        std::optional<TomlFault> element_fault;
        auto s = read_ansi(
            arr.size(),
            [&](std::size_t k, std::string& out) -> Status {
                element_fault = read_toml_color(arr[k], out);
                // The empty message only stops read_ansi. The real fault, with its place, is kept
                // in element_fault.
                if (element_fault) return fail("");
                return {};
            },
            t.ansi);
        if (!s) {
            if (element_fault) return fail(fault_text(text, *element_fault));
            // A length fault has no element to point at, so it points at the whole array value.
            return fail(fault_text(text, {s.error(), place_of(value)}));
        }
    }
    // Missing keys are checked only after every present key has read without fault, and the first
    // missing key in kThemeKeys order is reported.
    for (std::size_t i = 0; i < 5; ++i)
        if (!seen[i])  // the whole document is the faulty span
            return fail(
                fault_text(text, {json::missing_field(kThemeKeys[i]), Place{1, 0, text.size()}}));
    return t;
}

}  // namespace

const std::vector<BuiltinTheme>& builtin_themes() {
    // The list is built once on first use; function-local static initialisation is thread-safe in
    // C++11 and later.
    static const std::vector<BuiltinTheme> themes = [] {
        std::vector<BuiltinTheme> out;
        for (const auto& r : kBuiltinRows) out.push_back({r.name, builtin_text(r)});
        return out;
    }();
    return themes;
}

std::filesystem::path themes_dir() {
    return app_data_dir() / "themes";
}

namespace {

// A built-in left empty or cut by an earlier failed write is as good as
// missing; any other content is the user's and stays.
bool cut_short(const std::filesystem::path& path, std::string_view full) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A file at least as long as the built-in text is kept. So is one whose size cannot be read.
    if (ec || size >= full.size()) return false;
    auto bytes = read_file_bytes(path);
    // Only a strict prefix counts as cut short. For example, a 0-byte file or the first 100 bytes
    // of the built-in text get rewritten, but an edited file does not.
    return bytes && full.starts_with(*bytes);
}

}  // namespace

Status ensure_builtin_themes(const std::filesystem::path& dir) {
    if (auto s = platform::create_private_dir_all(dir); !s) return s;
    for (const auto& b : builtin_themes()) {
        auto path = dir / (std::string(b.name) + ".toml");
        // A user's edits to a built-in file are kept unless the file is a strict prefix of the
        // built-in text. The first write failure stops the loop and is returned.
        if (metadata_readable(path) && !cut_short(path, b.text)) continue;
        if (auto s = replace_file_bytes(path, b.text); !s) return s;
    }
    return {};
}

Status ensure_builtin_themes() {
    return ensure_builtin_themes(themes_dir());
}

Result<std::vector<std::string>> themes_list(const std::filesystem::path& dir) {
    // Built-in files are written first, so their names are always present on success.
    if (auto s = ensure_builtin_themes(dir); !s) return fail(s.error());
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return fail(os_error_text(ec));
    std::vector<std::string> names;
    for (; it != end; it.increment(ec)) {
        // An error while moving to the next entry ends the loop, and the names gathered so far are
        // returned.
        if (ec) break;
        std::string file = it->path().filename().string();
        // Extension after the last dot; a leading dot alone is no extension.
        if (file == "..") continue;
        auto dot = file.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        // The extension must be exactly "toml", case-sensitive, so "a.b.toml" gives "a.b", and
        // ".toml" alone is skipped by the dot check above.
        if (std::string_view(file).substr(dot + 1) != "toml") continue;
        std::string stem = file.substr(0, dot);
        if (!text::is_valid_utf8(stem)) continue;
        names.push_back(std::move(stem));
    }
    // Sorted by byte order with duplicates removed.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

Result<ThemeScheme> theme_load(const std::filesystem::path& dir, const std::string& name) {
    // Loading checks only for separators, not the full check_theme_name. A parse fault is returned
    // before any colour fault.
    if (has_separator(name)) return fail("theme name cannot contain path separators");
    auto text = read_file_text(theme_file(dir, name));
    if (!text) return fail(text.error());
    auto theme = read_theme_toml(*text);
    if (!theme) return theme;
    if (auto s = check_theme_color(*theme); !s) return fail(s.error());
    return theme;
}

Status theme_save(const std::filesystem::path& dir, const std::string& name,
                  const ThemeScheme& theme) {
    if (auto s = check_theme_name(name); !s) return s;
    if (auto s = check_theme_color(theme); !s) return s;
    // Built-in files are restored before writing, so saving under a built-in name overwrites the
    // file just ensured.
    if (auto s = ensure_builtin_themes(dir); !s) return s;
    return write_theme_file(theme_file(dir, name), theme);
}

Status check_theme_color(const ThemeScheme& t) {
    const std::string* fixed[] = {&t.background, &t.foreground, &t.cursor, &t.selection};
    for (const auto* c : fixed)
        if (!valid_color(*c)) return fail("theme colors must use #RRGGBB");
    for (const auto& c : t.ansi)
        if (!valid_color(c)) return fail("theme colors must use #RRGGBB");
    return {};
}

std::string theme_to_toml(const ThemeScheme& t) {
    // Colours are checked before saving, but quote properly all the same.
    auto basic = [](const std::string& s) { return json::quote(s); };
    std::string out;
    out += "background = " + basic(t.background) + "\n";
    out += "foreground = " + basic(t.foreground) + "\n";
    out += "cursor = " + basic(t.cursor) + "\n";
    out += "selection = " + basic(t.selection) + "\n";
    out += "ansi = [\n";
    // TOML allows a trailing comma in arrays, so every element line can end with one.
    for (const auto& c : t.ansi) out += "    " + basic(c) + ",\n";
    out += "]\n";
    return out;
}

Status write_theme_file(const std::filesystem::path& path, const ThemeScheme& theme) {
    return replace_file_bytes(path, theme_to_toml(theme));
}

std::string write_theme_json(const ThemeScheme& t) {
    // Compact JSON, with the keys in kThemeKeys order and ansi as a 16-string array.
    json::Writer w;
    w.begin_object();
    w.key("background").str(t.background);
    w.key("foreground").str(t.foreground);
    w.key("cursor").str(t.cursor);
    w.key("selection").str(t.selection);
    w.key("ansi").begin_array();
    for (const auto& c : t.ansi) w.str(c);
    w.end_array();
    w.end_object();
    return w.take();
}

Result<ThemeScheme> read_theme_json(const json::Value& v) {
    // The key list and its count of five must agree with kThemeKeys, because the callback's index
    // i refers into it.
    static const json::RecordShape shape{"ThemeScheme", kThemeKeys, 5,
                                         json::KeyOrder::SortedLastWins};
    ThemeScheme t;
    auto st = json::read_record(
        v, shape,
        [&](std::size_t i, const json::Value& f) -> Status {
            if (i < 4) {
                auto s = json::to_string(f);
                if (!s) return fail(s.error());
                *theme_field(t, i) = std::move(*s);
                return {};
            }
            if (!f.is_array()) return fail(json::invalid_type(f, "an array of length 16"));
            return read_ansi(
                f.items.size(),
                [&](std::size_t k, std::string& out) -> Status {
                    auto s = json::to_string(f.items[k]);
                    if (!s) return fail(s.error());
                    out = std::move(*s);
                    return {};
                },
                t.ansi);
        },
        [&](const std::vector<bool>& seen) {
            // Every field is required, so a missing one fails even when all present fields are
            // valid.
            return json::require_fields(shape, seen, kAllThemeFields);
        });
    if (!st) return fail(st.error());
    return t;
}

Result<ThemeScheme> read_theme_toml(std::string_view text) {
    return read_toml_document(text);
}

}  // namespace ulvaro::config
