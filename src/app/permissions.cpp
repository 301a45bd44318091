/*
 * Holds two constant tables of (area, name) pairs: the operations granted to the page, and those
 * the shell publishes without granting. page_grant wraps the granted table in a Grant for window
 * "main" with local origin only. is_granted and is_known_operation answer by linear search over
 * the tables, matching both fields exactly. Neither lookup consults the grant's window label or
 * origin flag.
 */
#include "app/permissions.hpp"

#include <algorithm>

namespace ulvaro::app {
namespace {

// The default set of each of nine areas, plus six window operations.
constexpr Operation kGranted[] = {
    // application (8)
    {"app", "version"},
    {"app", "name"},
    {"app", "shell_version"},
    {"app", "identifier"},
    {"app", "bundle_type"},
    {"app", "supports_multiple_windows"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    // events (4)
    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},
    // images (5)
    {"image", "new"},
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "rgba"},
    {"image", "size"},
    // menus (22)
    {"menu", "new"},
    {"menu", "append"},
    {"menu", "prepend"},
    {"menu", "insert"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "items"},
    {"menu", "get"},
    {"menu", "popup"},
    {"menu", "create_default"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_window_menu"},
    {"menu", "text"},
    {"menu", "set_text"},
    {"menu", "is_enabled"},
    {"menu", "set_enabled"},
    {"menu", "set_accelerator"},
    {"menu", "set_as_windows_menu"},
    {"menu", "set_as_help_menu"},
    {"menu", "is_checked"},
    {"menu", "set_checked"},
    {"menu", "set_icon"},
    // paths (8)
    {"path", "resolve_directory"},
    {"path", "resolve"},
    {"path", "normalize"},
    {"path", "join"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "basename"},
    {"path", "is_absolute"},
    // resources (1)
    {"resources", "close"},
    // tray (12)
    {"tray", "new"},
    {"tray", "get_by_id"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_menu"},
    {"tray", "set_tooltip"},
    {"tray", "set_title"},
    {"tray", "set_visible"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_icon_with_as_template"},
    // web view (4)
    {"webview", "get_all_webviews"},
    {"webview", "webview_position"},
    {"webview", "webview_size"},
    {"webview", "internal_toggle_devtools"},
    // window: the 28 of the default set ...
    {"window", "get_all_windows"},
    {"window", "scale_factor"},
    {"window", "inner_position"},
    {"window", "outer_position"},
    {"window", "inner_size"},
    {"window", "outer_size"},
    {"window", "is_fullscreen"},
    {"window", "is_minimized"},
    {"window", "is_maximized"},
    {"window", "is_focused"},
    {"window", "is_decorated"},
    {"window", "is_resizable"},
    {"window", "is_maximizable"},
    {"window", "is_minimizable"},
    {"window", "is_closable"},
    {"window", "is_visible"},
    {"window", "is_enabled"},
    {"window", "is_always_on_top"},
    {"window", "is_content_protected"},
    {"window", "is_visible_on_all_workspaces"},
    {"window", "title"},
    {"window", "current_monitor"},
    {"window", "primary_monitor"},
    {"window", "monitor_from_point"},
    {"window", "available_monitors"},
    {"window", "cursor_position"},
    {"window", "theme"},
    {"window", "internal_toggle_maximize"},
    // ... and the six the title bar needs
    {"window", "minimize"},
    {"window", "maximize"},
    {"window", "unmaximize"},
    {"window", "toggle_maximize"},
    {"window", "close"},
    {"window", "start_dragging"},
};

// Published by the shell but outside the grant.
constexpr Operation kNotGranted[] = {
    {"window", "show"},
    {"window", "hide"},
    {"window", "set_size"},
    {"window", "set_position"},
    {"window", "set_always_on_top"},
    {"window", "set_always_on_bottom"},
    {"window", "set_decorations"},
    {"window", "set_fullscreen"},
    {"window", "set_title"},
    {"window", "set_resizable"},
    {"window", "set_min_size"},
    {"window", "set_max_size"},
    {"window", "set_focus"},
    {"window", "set_icon"},
    {"window", "set_skip_taskbar"},
    {"window", "set_shadow"},
    {"window", "set_content_protected"},
    {"window", "center"},
    {"window", "create"},
    {"window", "destroy"},
    {"window", "start_resize_dragging"},
    {"window", "request_user_attention"},
    {"window", "set_cursor_position"},
    {"window", "set_ignore_cursor_events"},
    {"window", "set_theme"},
    {"window", "set_enabled"},
    {"webview", "create_webview"},
    {"webview", "create_webview_window"},
    {"webview", "set_webview_size"},
    {"webview", "set_webview_position"},
    {"webview", "set_webview_zoom"},
    {"webview", "webview_close"},
    {"webview", "print"},
    {"app", "app_show"},
    {"app", "app_hide"},
    {"app", "default_window_icon"},
    {"app", "set_app_theme"},
    {"global-shortcut", "register"},
    {"global-shortcut", "register_all"},
    {"global-shortcut", "unregister"},
    {"global-shortcut", "unregister_all"},
    {"global-shortcut", "is_registered"},
    {"updater", "check"},
    {"updater", "download"},
    {"updater", "install"},
    {"updater", "download_and_install"},
};

// Linear scan. A pair matches only when both area and name are equal, so a name found under
// another area does not count. An empty list yields false.
bool contains(std::span<const Operation> list, std::string_view area, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Operation& o) { return o.area == area && o.name == name; });
}

}  // namespace

const Grant& page_grant() {
    // A function-local static, built once on the first call with initialization that C++ makes
    // thread-safe. Its span views kGranted, whose 98 entries are 8 app, 4 event, 5 image, 22 menu,
    // 8 path, 1 resources, 12 tray, 4 webview and 34 window.
    static const Grant grant{"main", true, kGranted};
    return grant;
}

// True only for the 98 pairs of kGranted. For example, ("window", "minimize") is granted, while
// ("window", "show") is not, because it lies in kNotGranted.
bool is_granted(std::string_view area, std::string_view name) {
    return contains(kGranted, area, name);
}

// Accepts the union of both tables: 98 granted plus 46 not granted. A pair in neither, such as a
// misspelt name, is unknown, so a caller can tell an unknown operation from a known but refused
// one.
bool is_known_operation(std::string_view area, std::string_view name) {
    return contains(kGranted, area, name) || contains(kNotGranted, area, name);
}

}  // namespace ulvaro::app
