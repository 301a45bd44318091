#pragma once
// Files the app could not read are moved out of the way, never deleted, so
// that it can go on from a backup or the defaults while the user keeps the
// old bytes to look at or mend.
#include <chrono>
#include <filesystem>

#include "core/result.hpp"

namespace ulvaro::platform {

// Renames `path` to "<name>.damaged-<UTC yyyymmdd-hhmmss>" beside it, the
// stamp taken from `when`; where that name is taken, "-2", "-3" and so on
// follow the stamp, so an earlier damaged file is never overwritten. The
// new path, or the system's text when the file cannot be moved.
Result<std::filesystem::path> set_aside_damaged(
    const std::filesystem::path& path,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace ulvaro::platform
