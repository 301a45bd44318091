#pragma once
// Credential-store entries: how a service and an account become a target
// name, the store's limits, and the texts its failures show to the user.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/credentials.hpp"

namespace ulvaro::vault {

// The store's own limits, counted in bytes.
inline constexpr std::size_t kMaxUserBytes = 513;
inline constexpr std::size_t kMaxTargetBytes = 32767;
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

inline constexpr const char* kNoEntryText = "No matching entry found in secure storage";
inline constexpr const char* kBadEncodingText = "Data is not UTF-8 encoded";

// "Attribute '<name>' is longer than platform limit of <limit> chars"
std::string too_long_text(std::string_view attribute, std::size_t limit);
// A NUL would cut the text short in the store.
std::string nul_text(std::string_view attribute);
std::string unreachable_text(std::string_view description);
std::string failure_text(std::string_view description);
std::string error_text(const platform::CredentialError& e);

// The description of a Credential Manager error code.
std::string windows_error_description(std::uint32_t code);

// UTF-16 code units of a UTF-8 text; nothing when the text is not UTF-8.
std::optional<std::size_t> utf16_units(std::string_view utf8);
// Little-endian UTF-16 and back; decoding fails on unpaired surrogates.
std::string encode_utf16le(std::string_view utf8);
std::optional<std::string> decode_utf16le(std::string_view bytes);

class Entry {
public:
    // service is the full service name ("ulvaro.ssh"), account the key.
    static Result<Entry> make(std::string service, std::string account);

    const std::string& target() const { return target_; }
    const std::string& user() const { return user_; }

    Status set_password(const std::string& secret) const;
    // The secret; nothing when there is no entry.
    Result<std::optional<std::string>> get_password() const;
    // False when there was no entry to delete.
    Result<bool> delete_credential() const;

private:
    std::string target_;
    std::string user_;
};

}  // namespace ulvaro::vault
