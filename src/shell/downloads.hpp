#pragma once
// Files the page offers for download (an exported configuration) are saved
// in the user's download folder, under a name that never replaces a file.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ulvaro::shell {

// A file name the page suggested, reduced to a plain name inside the folder.
std::string safe_download_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", ... that does not exist in dir.
std::filesystem::path unused_path(const std::filesystem::path& dir, std::string_view name);

// Told the page when a download ends: "download:saved" with {"path"} or
// "download:failed" with {"error"}.
inline constexpr std::string_view kDownloadSavedEvent = "download:saved";
inline constexpr std::string_view kDownloadFailedEvent = "download:failed";
using DownloadAnnouncer = std::function<void(std::string_view event, std::string json_payload)>;

void attach_downloads(WebKitWebContext* web, DownloadAnnouncer announcer);

}  // namespace ulvaro::shell
