/*
 * Parses a log filter text into an ordered list of directives and answers whether a level and
 * target pass it. parse splits the text on commas and reads each piece as a bare level, a bare
 * target or target=level; the first bad piece fails the whole text. from_env_value falls back to
 * the built-in filter when the value is unset, not valid UTF-8 or does not parse. enabled picks
 * the directive with the longest matching target prefix, falling back to the last bare level.
 */
#include "logging/filter.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace ulvaro::logging {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A level name into out (empty: "off"); false when s names no level.
bool parse_level(std::string_view s, std::optional<Level>& out) {
    const std::string l = lower(s);
    if (l == "off")
        out.reset();
    else if (l == "trace")
        out = Level::Trace;
    else if (l == "debug")
        out = Level::Debug;
    else if (l == "info")
        out = Level::Info;
    else if (l == "warn")
        out = Level::Warn;
    else if (l == "error")
        out = Level::Error;
    else
        return false;
    return true;
}

bool valid_target(std::string_view t) {
    // A target is non-empty and made only of ASCII letters, digits and the characters _ : - and a
    // full stop.
    if (t.empty()) return false;
    for (char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        std::uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes C0 and C1 are rejected because they could only start an overlong two-byte
        // form, and F5 and above because they would exceed U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07;
        } else
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            // A sequence cut off by the end of the text is invalid.
            if (i + k >= s.size()) return false;
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cb & 0x3F);
        }
        // Overlong three- and four-byte forms, code points beyond U+10FFFF and the surrogates
        // U+D800 to U+DFFF fail: ED A0 80 decodes to 0xD800 and is rejected.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

Result<LevelFilter> LevelFilter::parse(std::string_view text) {
    LevelFilter f;
    std::size_t start = 0;
    // Using <= lets a trailing piece, or an empty text, still be visited once; the last piece sets
    // start past the end, which ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view piece = text.substr(start, comma - start);
        start = comma + 1;
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            std::optional<Level> level;
            // Level names are tried first, so a bare piece such as info or off is never read as a
            // target.
            if (parse_level(piece, level)) {
                f.directives_.push_back({std::nullopt, level});
            } else if (valid_target(piece)) {
                // A bare target lets every level through.
                f.directives_.push_back({std::string(piece), Level::Trace});
            } else {
                return fail(fmt::format("invalid filter directive `{}`", piece));
            }
            continue;
        }
        std::string_view target = piece.substr(0, eq);
        std::optional<Level> level;
        // An empty level after = is no level name and fails; a second = stays in the level part
        // and fails too, so a=b=info is invalid.
        if (!valid_target(target) || !parse_level(piece.substr(eq + 1), level))
            return fail(fmt::format("invalid filter directive `{}`", piece));
        f.directives_.push_back({std::string(target), level});
    }
    return f;
}

LevelFilter LevelFilter::built_in() {
    // The default text parses, so the result is dereferenced unchecked.
    return *parse(kDefaultFilter);
}

LevelFilter LevelFilter::from_env_value(const char* value) {
    if (!value || !valid_utf8(value)) return built_in();
    auto parsed = parse(value);
    return parsed ? std::move(*parsed) : built_in();
}

bool LevelFilter::enabled(Level level, std::string_view target) const {
    // The longest matching target prefix decides; later directives win ties.
    const Directive* chosen = nullptr;
    std::size_t chosen_len = 0;
    const Directive* fallback = nullptr;
    for (const Directive& d : directives_) {
        if (!d.target) {
            fallback = &d;
        } else if (target.starts_with(*d.target) && (!chosen || d.target->size() >= chosen_len)) {
            chosen = &d;
            chosen_len = d.target->size();
        }
    }
    if (!chosen) chosen = fallback;
    // No matching directive and no bare level, or an off directive, blocks the event.
    if (!chosen || !chosen->min) return false;
    // Relies on Level values rising with severity. With ulvaro=debug,info, Debug from ulvaro::net
    // passes, while Debug from other falls back to info and is blocked.
    return static_cast<int>(level) >= static_cast<int>(*chosen->min);
}

}  // namespace ulvaro::logging
