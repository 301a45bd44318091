#pragma once
// The drop-down window: Ctrl+` hides the window "main" or shows it across the
// top of its monitor, sized by the configuration.
#include <cstdint>
#include <span>

#include "commands/dispatch.hpp"
#include "platform/hotkey.hpp"

namespace ulvaro::app {

inline constexpr std::uint32_t kQuakeHotkeyId = 0x80000;

// Control + the backquote key; fixed, not configurable.
platform::HotKey quake_hotkey();

// Registers the key. Call from the setup step.
Status register_quake_hotkey(cmd::AppHandle& app, const platform::HotKey& key);

// The global-shortcut handler: presses of exactly `key` toggle the window.
void on_quake_shortcut(cmd::AppHandle& app, const platform::HotKey& key,
                       const platform::HotKeyEvent& event);

// Hides the window, or places, shows and focuses it and sends "quake:shown".
// Runs its window work on the GUI thread from any thread.
Status toggle_quake_window(cmd::AppHandle& app);

// The toggle for a hot key or another start: a failure is only logged.
void toggle_quake_window_or_warn(cmd::AppHandle& app);

// Hides the window on focus loss when quakeAutohide is on and the window is
// shown as the drop-down.
void attach_quake_autohide(cmd::AppHandle& app);

// fraction × monitor height in single precision, the fraction dropped;
// negative and NaN give 0, too large gives the largest u32.
std::uint32_t quake_height(float fraction, std::uint32_t monitor_height);

std::span<const cmd::CommandDef> quake_commands();

}  // namespace ulvaro::app
