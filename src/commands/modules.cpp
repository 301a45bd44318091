#include "commands/modules.hpp"

// Module command tables (one line per module).

namespace ulvaro::cmd {

std::vector<ModuleTable> module_tables() {
    return {
    };
}

}  // namespace ulvaro::cmd
