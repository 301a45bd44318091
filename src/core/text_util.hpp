#pragma once
// Text helpers for output of child processes and files read from disk:
// lossy UTF-8 decoding, Unicode white space, line splitting, case mapping.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulvaro::text {

// Each maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at i of valid UTF-8 and advances i past it.
char32_t next_char(std::string_view s, std::size_t& i);

// The Unicode White_Space property.
bool is_space(char32_t c);

// White space at both ends removed (the input must be valid UTF-8).
std::string_view trim(std::string_view s);
// Non-empty pieces between runs of white space.
std::vector<std::string_view> split_whitespace(std::string_view s);
// Lines ending at line feeds; a carriage return before a line feed is
// dropped, and a final line feed does not start an empty line.
std::vector<std::string_view> split_lines(std::string_view s);
// The pieces point into the argument: a temporary string would be gone
// before they are read, so passing one does not compile.
template <class S>
concept TemporaryString = std::same_as<S, std::string>;
template <TemporaryString S>
std::string_view trim(S&&) = delete;
template <TemporaryString S>
std::vector<std::string_view> split_whitespace(S&&) = delete;
template <TemporaryString S>
std::vector<std::string_view> split_lines(S&&) = delete;

// Offset of the first white-space character, or s.size() when there is none.
std::size_t find_space(std::string_view s);

// An exit status as users read it: "exit code: 3", or "exit code: 0xc0000005"
// when the code's highest bit is set.
std::string exit_status_text(std::uint32_t code);

// The text in double quotes, each double quote and backslash inside it
// preceded by a backslash: what the sftp batch reader and the SSH
// configuration reader both take back to the text.
std::string backslash_quote(std::string_view s);

std::string ascii_lower(std::string_view s);
// Full Unicode lower case (context-sensitive final sigma, one-to-many
// mappings), independent of the process locale.
std::string unicode_lower(std::string_view s);

}  // namespace ulvaro::text
