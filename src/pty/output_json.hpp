#pragma once
// The output message form: a compact JSON array of byte values ([27,91,72]).
#include <cstddef>
#include <cstdint>
#include <string>

namespace ulvaro::pty {

// Appends the array for `size` bytes to `out`. One resize, one table lookup
// and one fixed 4-byte copy per byte: terminal output can run at hundreds of MB/s.
void append_byte_array_json(std::string& out, const std::uint8_t* data, std::size_t size);

std::string byte_array_json(const std::uint8_t* data, std::size_t size);

}  // namespace ulvaro::pty
