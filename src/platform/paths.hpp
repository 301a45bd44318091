#pragma once
// The user's well-known folders. Each is looked up afresh on every call.
#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace ulvaro::platform {

// The per-user folder for roaming application data; empty when it cannot be resolved.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's home (profile) folder; empty when it cannot be resolved.
std::optional<std::filesystem::path> user_profile_dir();

// Where the user keeps downloaded files (the desktop's download folder, else
// "Downloads" in the home folder); empty when neither resolves.
std::optional<std::filesystem::path> downloads_dir();

// Creates the folder with its missing parents, each private to the user
// (0700), and tightens the folder itself when it already exists, as the
// roaming folder is elsewhere. Existing parents are left as they are. The
// error is the system's text.
Status create_private_dir_all(const std::filesystem::path& dir);

}  // namespace ulvaro::platform
