#pragma once
// Replaces the value of every api key, token, password, passphrase and secret
// assignment in a text by "[REDACTED]". Works on bytes; ASCII case-insensitive.
#include <string>
#include <string_view>

namespace ulvaro::logging {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// A copy of the text with each assignment's value replaced; never fails.
// A text holds a secret assignment exactly when the result differs from it.
std::string redact_secrets(std::string_view text);

}  // namespace ulvaro::logging
