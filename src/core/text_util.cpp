/*
 * UTF-8 helpers. valid_sequence checks one sequence against the well-formed byte ranges and drives
 * both utf8_lossy and is_valid_utf8. next_char decodes without checking and feeds is_space for
 * trim, split_whitespace and find_space. The rest splits lines, formats exit codes, quotes text
 * and maps case with ICU, falling back to ASCII-only lowering whenever ICU reports a failure.
 */
#include "core/text_util.hpp"

#include <fmt/format.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>

namespace ulvaro::text {
namespace {

// U+FFFD encoded in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at i, or 0 with `consumed` the bytes of the
// maximal invalid prefix (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    consumed = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    // lo and hi bound only the second byte. The narrower ranges after E0, ED, F0 and F4 reject
    // overlong forms, surrogates and code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        // C0, C1, F5 to FF and stray continuation bytes are each invalid on their own, with
        // consumed left at 1.
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // A sequence cut off by the end returns 0 with the bytes checked so far: for a trailing E2
        // 82, consumed is 2, giving one U+FFFD for both bytes.
        if (i + k >= s.size()) return 0;
        unsigned char t = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) return 0;
        // This grows only after a byte passes, so for E2 41 consumed stays 1 and the 41 is read
        // again as its own character.
        consumed = k + 1;
    }
    return need + 1;
}

}  // namespace

// Decodes the code point at i of valid UTF-8 and advances i.
char32_t next_char(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    char32_t c = b(i);
    if (c < 0x80) {
        i += 1;
        return c;
    }
    // Continuation bytes are not checked here, so the input must already be valid. When the needed
    // bytes run past the end, every branch fails and the result is U+FFFD with a one-byte advance.
    if (c < 0xE0 && i + 1 < s.size()) {
        // For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
        char32_t r = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        i += 2;
        return r;
    }
    if (c < 0xF0 && i + 2 < s.size()) {
        char32_t r = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return r;
    }
    if (i + 3 < s.size()) {
        char32_t r = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                     (b(i + 3) & 0x3F);
        i += 4;
        return r;
    }
    i += 1;
    return 0xFFFD;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        std::size_t n = valid_sequence(bytes, i, consumed);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += consumed;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        std::size_t n = valid_sequence(bytes, i, consumed);
        if (!n) return false;
        i += n;
    }
    return true;
}

bool is_space(char32_t c) {
    // 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
    // start marks the first non-space character and end the byte after the last one. For "  ab "
    // that gives start 2 and end 4, so "ab"; empty or all-space input gives an empty view.
    std::size_t i = 0, start = 0, end = 0;
    bool seen = false;
    while (i < s.size()) {
        std::size_t at = i;
        char32_t c = next_char(s, i);
        if (!is_space(c)) {
            if (!seen) start = at;
            seen = true;
            end = i;
        }
    }
    return seen ? s.substr(start, end - start) : std::string_view();
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    while (i < s.size()) {
        std::size_t at = i;
        char32_t c = next_char(s, i);
        if (is_space(c)) {
            // The piece ends at the first byte of the white-space character.
            if (in_word) out.push_back(s.substr(start, at - start));
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            start = at;
        }
    }
    // A last word with no white space after it is pushed here.
    if (in_word) out.push_back(s.substr(start));
    return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(s.substr(start));
            break;
        }
        std::size_t end = nl;
        // Only one carriage return directly before the line feed is dropped; a lone one elsewhere
        // stays. Empty input gives no lines, while "\n" gives one empty line.
        if (end > start && s[end - 1] == '\r') --end;
        out.push_back(s.substr(start, end - start));
        start = nl + 1;
    }
    return out;
}

std::size_t find_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t at = i;
        // The offset is that of the character's first byte.
        if (is_space(next_char(s, i))) return at;
    }
    return s.size();
}

std::string exit_status_text(std::uint32_t code) {
    if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

std::string backslash_quote(std::string_view s) {
    std::string out = "\"";
    // Works on bytes; only ASCII quote and backslash bytes match, so UTF-8 sequences pass through
    // unchanged, and a"b becomes "a\"b".
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string unicode_lower(std::string_view s) {
    if (s.empty()) return {};
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t len16 = 0;
    // Preflight with no buffer only measures the UTF-16 length and sets an overflow error, which
    // is why err is reset before the real call. Invalid UTF-8 makes the second call fail.
    u_strFromUTF8(nullptr, 0, &len16, s.data(), static_cast<std::int32_t>(s.size()), &err);
    err = U_ZERO_ERROR;
    std::u16string in(static_cast<std::size_t>(len16), u'\0');
    u_strFromUTF8(in.data(), len16, nullptr, s.data(), static_cast<std::int32_t>(s.size()), &err);
    if (U_FAILURE(err)) return ascii_lower(s);
    // The root locale: no language-specific rules, whatever the environment says.
    std::u16string low(in.size() * 3 + 4, u'\0');
    err = U_ZERO_ERROR;
    std::int32_t n =
        u_strToLower(low.data(), static_cast<std::int32_t>(low.size()), in.data(), len16, "", &err);
    if (U_FAILURE(err)) return ascii_lower(s);
    std::int32_t len8 = 0;
    err = U_ZERO_ERROR;
    // The same measure-then-convert pattern for the way back to UTF-8.
    u_strToUTF8(nullptr, 0, &len8, low.data(), n, &err);
    std::string out(static_cast<std::size_t>(len8), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), len8, nullptr, low.data(), n, &err);
    if (U_FAILURE(err)) return ascii_lower(s);
    return out;
}

}  // namespace ulvaro::text
