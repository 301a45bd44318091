#pragma once
// Who the application says it is and the one window it opens: constant data
// gathered once at start-up into the application context.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/icon.hpp"
#include "app/permissions.hpp"
#include "shell/assets.hpp"

namespace ulvaro::app {

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
    std::string pre;    // pre-release; empty
    std::string build;  // build metadata; empty
    bool operator==(const SemVer&) const = default;
};

struct Identity {
    std::string product_name;
    std::string version;
    SemVer semver;
    std::string identifier;
    std::string description;
    std::string library_name;
    std::vector<std::string> authors;
};

struct WindowSettings {
    std::string label;
    std::string title;
    double width = 0, height = 0;          // initial inner size, logical pixels
    double min_width = 0, min_height = 0;  // logical pixels
    bool centered = false;
    bool decorations = true;
    bool zoom_hotkeys = false;
    std::string url;  // the page address, resolved against the app's origin
};

struct PackagingSettings {
    std::string frontend_dist;
    std::vector<std::string> icons;
    std::string dev_url;  // development builds load the page from here
};

// Every setting is "none"/off: no policy, no isolation frame, no global API
// object, no prototype freezing, no local-file protocol.
struct SecuritySettings {
    std::optional<std::string> csp;
    bool isolation = false;
    bool global_api = false;
    bool freeze_prototype = false;
    bool asset_protocol = false;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::vector<std::string> authors;
    std::string description;
    std::string crate_name;
};

struct AppContext {
    Identity identity;
    std::vector<WindowSettings> windows;  // only "main"
    PackagingSettings packaging;
    SecuritySettings security;
    std::vector<std::string> plugins;  // window-shell plugin settings; empty
    shell::Assets assets;
    Icon default_icon;
    PackageInfo package;
    const Grant* grant = nullptr;

    const WindowSettings* window(std::string_view label) const;
};

inline constexpr const char* kMainWindow = "main";

// Reads nothing from disk and cannot fail.
AppContext build_app_context(shell::Assets assets);

// Builds the context on a thread of its own with an 8 MiB stack and waits for
// it. Panics when the thread cannot be created; empty when the build panicked.
std::optional<AppContext> app_context_thread(shell::Assets assets);

// The start-up step around app_context_thread: a panicked build writes one
// line to standard error and ends the process with status 101.
AppContext load_app_context(shell::Assets assets);

inline constexpr const char* kContextPanicLine =
    "error: the generated application context panicked during creation";

}  // namespace ulvaro::app
