#pragma once
// Replaces the values of secrets in a text by "[REDACTED]": api key, token,
// password, passphrase and secret assignments, names holding those words,
// passwords given to well-known clients, well-known token shapes and private
// key blocks. Works on bytes; ASCII case-insensitive.
#include <string>
#include <string_view>

namespace ulvaro::logging {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// A copy of the text with each secret's value replaced; never fails.
// A text holds a secret exactly when the result differs from it.
std::string redact_secrets(std::string_view text);

// Whether a command line holds a secret. It is read as a shell reads it: a
// keyword followed by a blank and a word is a secret only as an option's
// argument ("--password x"), not as a word of a message ("fix password reset").
bool command_holds_secret(std::string_view command);

// Redacts text that arrives one line at a time (a child's error output): a
// private key block is redacted from its BEGIN line through its END line, and
// to the end of the text while no END line has come.
class LineRedactor {
public:
    // `cut`: the line's end was cut off, so a token running into it is
    // redacted as the whole token would be.
    std::string redact(std::string_view line, bool cut = false);

private:
    bool in_private_key_ = false;
};

}  // namespace ulvaro::logging
