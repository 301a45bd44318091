#pragma once
// One event as one line of text: UTC time with microseconds, the level in five
// characters, the target, the message and the fields, ended by a line feed.
#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "logging/log.hpp"

namespace ulvaro::logging {

void format_line(std::string& out, Level level, std::string_view target, std::string_view message,
                 std::span<const Field> fields, std::chrono::system_clock::time_point when,
                 bool colour);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ulvaro::logging
