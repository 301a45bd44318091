#pragma once
// Strict JSON text reader. Errors read "<reason> at line <l> column <c>".
#include <string_view>

#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::json {

// Deepest nesting of arrays and objects a text may have.
inline constexpr int kMaxDepth = 127;

// One JSON value, white space around it, nothing else.
Result<Value> parse(std::string_view text);

}  // namespace ulvaro::json
