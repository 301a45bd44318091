#include "app/quake.hpp"

#include <cmath>
#include <limits>

#include "config/config_file.hpp"
#include "logging/log.hpp"
#include "shell/window.hpp"

namespace ulvaro::app {

platform::HotKey quake_hotkey() {
    return platform::HotKey{platform::kModControl, platform::kVkOem3, kQuakeHotkeyId};
}

std::uint32_t quake_height(float fraction, std::uint32_t monitor_height) {
    const float h = fraction * static_cast<float>(monitor_height);
    if (std::isnan(h) || h <= 0.0f) return 0;
    if (h >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(h);
}

namespace {

constexpr const char* kUnavailable = "main window is unavailable";

// Whether the window is up as the drop-down: only then does losing the focus
// hide it. A window shown any other way stays where the user put it.
// Main thread only.
bool g_shown_as_dropdown = false;

void emit_quake_shown(cmd::AppHandle& app) {
    if (app.events) (void)app.events->emit("quake:shown", "null");
}

// The toggle itself, on the GUI thread.
Status toggle_on_main(cmd::AppHandle& app) {
    shell::MainWindow* window = shell::main_window();
    if (!window) return fail(kUnavailable);
    auto visible = window->is_visible();
    if (!visible) return fail(visible.error());
    if (*visible) {
        g_shown_as_dropdown = false;
        return window->hide();
    }

    // Read in passing: a file being edited by hand stays where it is.
    const config::AppConfig cfg = config::current_config();
    auto monitor = window->current_monitor();
    if (!monitor) return fail(monitor.error());
    if (*monitor) {
        const shell::MonitorRect& m = **monitor;
        if (auto s = window->set_position(m.x, m.y); !s) return s;
        if (auto s = window->set_size(m.width, quake_height(cfg.quakeHeight, m.height)); !s)
            return s;
    }
    if (auto s = window->show(); !s) return s;
    g_shown_as_dropdown = true;
    if (auto s = window->focus(); !s) return s;
    emit_quake_shown(app);
    return {};
}

}  // namespace

Status toggle_quake_window(cmd::AppHandle& app) {
    Status result = fail(kUnavailable);
    shell::run_on_main([&] { result = toggle_on_main(app); });
    return result;
}

void toggle_quake_window_or_warn(cmd::AppHandle& app) {
    if (auto s = toggle_quake_window(app); !s)
        logging::warn("ulvaro_lib", "failed to toggle quake window", {{"error", s.error()}});
}

void on_quake_shortcut(cmd::AppHandle& app, const platform::HotKey& key,
                       const platform::HotKeyEvent& event) {
    if (!(event.key == key) || !event.pressed) return;
    toggle_quake_window_or_warn(app);
}

Status register_quake_hotkey(cmd::AppHandle& app, const platform::HotKey& key) {
    return platform::register_hotkey(
        key, [&app, key](const platform::HotKeyEvent& e) { on_quake_shortcut(app, key, e); });
}

void attach_quake_autohide(cmd::AppHandle&) {
    shell::MainWindow* window = shell::main_window();
    if (!window) return;
    window->on_focus_lost([] {
        if (!g_shown_as_dropdown) return;
        shell::MainWindow* w = shell::main_window();
        // The focus went to the app's own dialog (a theme or config import),
        // which hiding the window would take down with it.
        if (!w || shell::own_dialog_open()) return;
        if (!config::current_config().quakeAutohide) return;
        if (w->hide()) g_shown_as_dropdown = false;
    });
}

namespace {

cmd::Reply quake_toggle(cmd::Call& call) {
    if (!call.app) return fail(kUnavailable);
    return cmd::unit_reply(toggle_quake_window(*call.app));
}

constexpr cmd::CommandDef kCommands[] = {{"quake_toggle", quake_toggle}};

}  // namespace

std::span<const cmd::CommandDef> quake_commands() {
    return kCommands;
}

}  // namespace ulvaro::app
