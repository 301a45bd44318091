/*
 * Hand-decodes UTF-8 for the SSH text helpers. Every function walks its input through decode_at,
 * which gives a code point and its byte length, or the marker 0xFFFFFFFF with length 1. The
 * white-space functions match decoded code points; lossy_utf8 and valid_utf8 replace or reject
 * marked bytes one at a time.
 */
#include "ssh/text.hpp"

#include <utility>

namespace ulvaro::ssh {

namespace {
// The code points with the Unicode White_Space property; the invalid marker 0xFFFFFFFF matches
// none of them.
bool is_ws(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point at i and its length; (0, 1) for a byte that starts nothing valid.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    // The lead byte's high bits give the length; a continuation byte, or a lead byte for more than
    // four bytes, gives 0 and is reported invalid.
    std::size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFFFFFF, 1};
    char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) return {0xFFFFFFFF, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
    // U+10FFFF and surrogate halves.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFFFFFF, 1};
    return {cp, len};
}
}  // namespace

std::size_t ws_len(std::string_view s, std::size_t i) {
    auto [cp, len] = decode_at(s, i);
    return is_ws(cp) ? len : 0;
}

std::string_view trim_ws(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t n = ws_len(s, b);
        if (!n) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last code point.
        std::size_t p = e - 1;
        while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
        std::size_t n = ws_len(s, p);
        // Example: "a" then C2 A0 (U+00A0): p falls back to 1, ws_len gives 2, and 1 + 2 = 3 = e,
        // so e becomes 1. A malformed tail fails either test and stops the trim.
        if (!n || p + n != e) break;
        e = p;
    }
    return s.substr(b, e - b);
}

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        std::size_t n = ws_len(s, i);
        if (n) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
            i += n;
        } else {
            if (start == std::string_view::npos) start = i;
            // Other bytes advance one at a time; a continuation byte never decodes as white space,
            // so no character is split.
            ++i;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto [cp, len] = decode_at(bytes, i);
        // Each bad byte becomes its own U+FFFD: a three-byte sequence cut after E2 82 yields two
        // replacement characters.
        if (cp == 0xFFFFFFFF)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

bool valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        auto [cp, len] = decode_at(bytes, i);
        if (cp == 0xFFFFFFFF) return false;
        i += len;
    }
    return true;
}

}  // namespace ulvaro::ssh
