#pragma once
// Small text helpers shared by the SSH operations.
#include <string>
#include <string_view>
#include <vector>

namespace ulvaro::ssh {

// Trims characters with the Unicode White_Space property at both ends.
std::string_view trim_ws(std::string_view s);
// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_ws(std::string_view s);
// The length of the white-space character at s[i], or 0 when there is none.
std::size_t ws_len(std::string_view s, std::size_t i);
// UTF-8 with invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

}  // namespace ulvaro::ssh
