/*
 * Renders one log event as a text line and repairs text that is not valid UTF-8. format_line
 * writes a UTC timestamp with microseconds, the level padded to five characters, the target with a
 * colon, the message and the name=value fields. Each part is wrapped in ANSI escape sequences only
 * when colour is on. utf8_lossy copies valid UTF-8 through unchanged and swaps each bad byte or
 * broken sequence for the replacement character.
 */
#include "logging/format.hpp"

#include <fmt/format.h>

#include <ctime>

namespace ulvaro::logging {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_text(Level l) {
    switch (l) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        // INFO and WARN are padded to five characters so the messages after them line up.
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
    }
    return "ERROR";
}

std::string_view level_colour(Level l) {
    switch (l) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
    }
    return "\x1b[31m";
}

void styled(std::string& out, bool colour, std::string_view style, std::string_view text) {
    if (!colour) {
        out += text;
        return;
    }
    out += style;
    out += text;
    // Every styled part ends with a reset so one style never runs into the next text.
    out += kReset;
}

}  // namespace

void format_line(std::string& out, Level level, std::string_view target, std::string_view message,
                 std::span<const Field> fields, std::chrono::system_clock::time_point when,
                 bool colour) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(when.time_since_epoch()).count();
    // Division truncates toward zero, so times before the epoch get a negative remainder, which is
    // brought into range by borrowing a second: -1 µs becomes secs -1 and frac 999999, printed as
    // 1969-12-31T23:59:59.999999Z.
    std::time_t secs = static_cast<std::time_t>(us / 1'000'000);
    long frac = static_cast<long>(us % 1'000'000);
    if (frac < 0) {
        frac += 1'000'000;
        --secs;
    }
    std::tm tm{};
    // The stamp is UTC, broken down with the reentrant gmtime_r.
    gmtime_r(&secs, &tm);
    const std::string stamp =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);

    styled(out, colour, kDim, stamp);
    out += ' ';
    styled(out, colour, level_colour(level), level_text(level));
    out += ' ';
    styled(out, colour, kDim, target);
    styled(out, colour, kDim, ":");
    out += ' ';
    // The message and the field values are appended as given, without escaping or styling.
    out += message;
    for (const Field& f : fields) {
        out += ' ';
        styled(out, colour, kItalic, f.name);
        styled(out, colour, kDim, "=");
        out += f.value;
    }
    out += '\n';
}

std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t need;
        // The second byte's range narrows for E0, ED, F0 and F4 to rule out overlong forms,
        // surrogates and code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (b >= 0xC2 && b <= 0xDF)
            need = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            // Bytes that cannot start a sequence, 80 to C1 and F5 to FF, each become one
            // replacement.
            out += kReplacement;
            ++i;
            continue;
        }
        // Replace the longest valid prefix of a broken sequence by one U+FFFD.
        std::size_t k = 1;
        for (; k <= need && i + k < s.size(); ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) break;
        }
        if (k == need + 1) {
            out.append(s.substr(i, need + 1));
            i += need + 1;
        } else {
            out += kReplacement;
            // Skips only the lead and the valid continuation bytes, so the byte that broke the
            // sequence is read again: E2 82 41 gives one replacement followed by A. A sequence cut
            // off by the end of the text also lands here.
            i += k;
        }
    }
    return out;
}

}  // namespace ulvaro::logging
