#pragma once
// Whole-file reads and writes with the system's error texts.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::config {

inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// The file's bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// The file as UTF-8 text; other bytes fail with kNotUtf8.
Result<std::string> read_file_text(const std::filesystem::path& path);
// Replaces the file whole through a temporary sibling; a failure leaves the
// previous content and no temporary.
Status replace_file_bytes(const std::filesystem::path& path, std::string_view data);
// True when the file's metadata can be read (links followed).
bool metadata_readable(const std::filesystem::path& path);

}  // namespace ulvaro::config
