/*
 * Turns a service and an account into a credential-store target and user, checks them and secrets
 * against the store's byte limits, and turns platform errors into user-facing texts. Entry::make
 * builds and checks the target once; the Entry's password methods then pass that target to the
 * platform credential calls and map any CredentialError through error_text. The UTF-8 and UTF-16LE
 * helpers count and convert text so a secret's size is measured in UTF-16 bytes.
 */
#include "vault/credential_store.hpp"

#include <fmt/format.h>

namespace ulvaro::vault {

std::string too_long_text(std::string_view attribute, std::size_t limit) {
    return fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute,
                       limit);
}
std::string nul_text(std::string_view attribute) {
    return fmt::format("Attribute '{}' cannot contain a NUL character", attribute);
}
std::string unreachable_text(std::string_view description) {
    return fmt::format("Couldn't access platform secure storage: {}", description);
}
std::string failure_text(std::string_view description) {
    return fmt::format("Platform secure storage failure: {}", description);
}

// Unreachable and Failure show the platform's description; BadEncoding shows the fixed
// kBadEncodingText. Failure falls through to the return below, which also catches any kind outside
// the switch.
std::string error_text(const platform::CredentialError& e) {
    switch (e.kind) {
        case platform::CredentialError::Kind::Unreachable: return unreachable_text(e.description);
        case platform::CredentialError::Kind::BadEncoding: return kBadEncodingText;
        case platform::CredentialError::Kind::Failure: break;
    }
    return failure_text(e.description);
}

// Known codes get their names; any other shows its number, e.g. 5 gives "Windows error code 5".
std::string windows_error_description(std::uint32_t code) {
    switch (code) {
        case 1312: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
        case 1168: return "Windows ERROR_NOT_FOUND";
        case 2202: return "Windows ERROR_BAD_USERNAME";
        case 1004: return "Windows ERROR_INVALID_FLAGS";
        case 87: return "Windows ERROR_INVALID_PARAMETER";
        default: return fmt::format("Windows error code {}", code);
    }
}

namespace {

// Decodes one code point; false on malformed UTF-8.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    // Unlike decode_at in text.cpp, i moves only on success and stays put on failure, so each
    // caller chooses how far to skip.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

// Expects a value below 0x110000; the callers pass decoded code points or combined surrogate
// pairs.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::optional<std::size_t> utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        if (!next_code_point(utf8, i, cp)) return std::nullopt;
        // From U+10000 a code point takes a surrogate pair: C3 A9 counts 1 unit, a four-byte
        // sequence counts 2.
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string encode_utf16le(std::string_view utf8) {
    std::string out;
    auto unit = [&](std::uint16_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        // Unlike utf16_units, bad bytes do not fail: each becomes one U+FFFD.
        if (!next_code_point(utf8, i, cp)) {
            cp = 0xFFFD;
            ++i;
        }
        if (cp >= 0x10000) {
            // Example: U+1F600 leaves 0xF600; 0xF600 >> 10 is 0x3D, giving D83D, and the low ten
            // bits 0x200 give DE00.
            cp -= 0x10000;
            unit(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            unit(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            unit(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

std::optional<std::string> decode_utf16le(std::string_view bytes) {
    if (bytes.size() % 2) return std::nullopt;
    std::string out;
    auto at = [&](std::size_t i) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t u = at(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a low one right after it; at the end of input or before any
            // other unit the whole decode fails.
            if (i + 2 >= bytes.size()) return std::nullopt;
            char32_t lo = at(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            // Reverses the split: D83D, DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, u);
    }
    return out;
}

Result<Entry> Entry::make(std::string service, std::string account) {
    // Account "k" and service "ulvaro.ssh" give "k.ulvaro.ssh". The user checks run first, so an
    // overlong account reports "user" even when the target is too long as well.
    std::string target = account + "." + service;
    if (account.size() > kMaxUserBytes) return fail(too_long_text("user", kMaxUserBytes));
    if (account.find('\0') != std::string::npos) return fail(nul_text("user"));
    if (target.find('\0') != std::string::npos) return fail(nul_text("target"));
    if (target.size() > kMaxTargetBytes) return fail(too_long_text("target", kMaxTargetBytes));
    Entry e;
    e.target_ = std::move(target);
    e.user_ = std::move(account);
    return e;
}

Status Entry::set_password(const std::string& secret) const {
    // The store keeps texts up to their first NUL: refuse rather than cut.
    if (secret.find('\0') != std::string::npos) return fail(nul_text("password"));
    auto units = utf16_units(secret);
    if (!units) return fail(kBadEncodingText);
    // Two bytes per unit: 1281 characters below U+10000 make 2562 bytes and are refused.
    if (*units * 2 > kMaxSecretUtf16Bytes)
        return fail(too_long_text("password encoded as UTF-16", kMaxSecretUtf16Bytes));
    auto r = platform::credential_write(target_, user_, "Ulvaro credential store v1", secret);
    if (!r) return fail(error_text(r.error()));
    return {};
}

Result<std::optional<std::string>> Entry::get_password() const {
    auto r = platform::credential_read(target_);
    if (!r) return fail(error_text(r.error()));
    // A missing entry is a success holding an empty optional, not an error.
    return std::move(*r);
}

Result<bool> Entry::delete_credential() const {
    auto r = platform::credential_delete(target_);
    if (!r) return fail(error_text(r.error()));
    // True when an entry was removed, false when there was none.
    return *r;
}

}  // namespace ulvaro::vault
