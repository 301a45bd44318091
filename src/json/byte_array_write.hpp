#pragma once
// Bytes as a compact JSON array of their values ([27,91,72]), the form of
// terminal output wherever it is seen as JSON.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ulvaro::json {

// Appends the array for `size` bytes to `out`. One resize, one table lookup
// and one fixed 4-byte copy per byte: terminal output can run at hundreds of MB/s.
void append_byte_array(std::string& out, const std::uint8_t* data, std::size_t size);

std::string byte_array(const std::uint8_t* data, std::size_t size);

}  // namespace ulvaro::json
