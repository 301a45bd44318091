#pragma once
// The user's well-known folders. Each is looked up afresh on every call.
#include <filesystem>
#include <optional>

namespace ulvaro::platform {

// The per-user folder for roaming application data; empty when it cannot be resolved.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's home (profile) folder; empty when it cannot be resolved.
std::optional<std::filesystem::path> user_profile_dir();

}  // namespace ulvaro::platform
