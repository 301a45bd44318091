#pragma once
// get_config, set_config, get_profiles, themes_list, theme_load, theme_save,
// fonts_unknown, fonts_system_ui.
#include <cstddef>
#include <span>

#include "commands/dispatch.hpp"

namespace ulvaro::config {

// The most a fonts_unknown question may hold: names, and bytes in one name.
// The page asks no more (frontend/src/config/fontNames.ts has the same two).
inline constexpr std::size_t kMaxFontQuestionNames = 256;
inline constexpr std::size_t kMaxFontNameBytes = 256;

std::span<const ulvaro::cmd::CommandDef> config_commands();

}  // namespace ulvaro::config
