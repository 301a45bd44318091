#pragma once
// The command tables of the modules, in the order the dispatcher lists them.
// Each module adds its table function here.
#include <span>
#include <vector>

#include "commands/dispatch.hpp"

namespace ulvaro::cmd {

using ModuleTable = std::span<const CommandDef> (*)();

std::vector<ModuleTable> module_tables();

}  // namespace ulvaro::cmd
