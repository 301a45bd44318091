#include "logging/redact.hpp"

#include <array>
#include <optional>

namespace ulvaro::logging {
namespace {

// Order only breaks ties between keywords starting at the same byte.
constexpr std::array<std::string_view, 8> kKeywords = {
    "api_key", "api-key", "api key", "apikey", "token", "password", "passphrase", "secret",
};

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_separator(char c) {
    return c == '\t' || c == ' ' || c == ':' || c == '=';
}
bool ends_bare_value(char c) {
    switch (c) {
        case '\t':
        case '\n':
        case '\f':
        case '\r':
        case ' ':
        case ',':
        case ']':
        case '}': return true;
        default: return false;
    }
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The first occurrence of kw at or after offset that stands alone before and
// is followed by a separator.
std::optional<std::size_t> qualifying(const std::string& lower, std::string_view kw,
                                      std::size_t offset) {
    for (std::size_t at = lower.find(kw, offset); at != std::string::npos;
         at = lower.find(kw, at + 1)) {
        const std::size_t end = at + kw.size();
        if (at > 0 && is_ascii_alnum(lower[at - 1])) continue;
        if (end >= lower.size() || !is_separator(lower[end])) continue;
        return at;
    }
    return std::nullopt;
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    std::string out(text);
    std::size_t offset = 0;
    for (;;) {
        if (offset > out.size()) return out;
        const std::string lower = ascii_lower(out);
        std::size_t best = std::string::npos;
        std::size_t best_len = 0;
        for (std::string_view kw : kKeywords) {
            auto at = qualifying(lower, kw, offset);
            if (at && *at < best) {
                best = *at;
                best_len = kw.size();
            }
        }
        if (best == std::string::npos) return out;

        std::size_t pos = best + best_len;
        while (pos < out.size() && is_separator(out[pos])) ++pos;
        if (pos >= out.size()) return out;

        const char c = out[pos];
        std::size_t start, end;
        if (c == '"' || c == '\'') {
            start = pos + 1;
            end = out.find(c, start);
            if (end == std::string::npos) end = out.size();
        } else {
            start = pos;
            end = start;
            while (end < out.size() && !ends_bare_value(out[end])) ++end;
        }
        if (end > start) {
            out.replace(start, end - start, kRedacted);
            offset = start + kRedacted.size();
        } else {
            offset = pos + 1;
        }
    }
}

}  // namespace ulvaro::logging
