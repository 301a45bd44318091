#pragma once
// get_config, set_config, get_profiles, themes_list, theme_load, theme_save,
// fonts_unknown, fonts_system_ui.
#include <span>

#include "commands/dispatch.hpp"

namespace ulvaro::config {

std::span<const ulvaro::cmd::CommandDef> config_commands();

}  // namespace ulvaro::config
