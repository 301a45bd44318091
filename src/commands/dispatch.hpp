#pragma once
// The one entry of every own command of the page: exact name match, then the
// owning module's handler, which reads its arguments and answers once.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/call.hpp"

namespace ulvaro::cmd {

using Handler = Reply (*)(Call& call);
// The key of the serial queue a call waits in; empty for none.
using LaneOf = std::string (*)(const Call& call);

struct CommandDef {
    std::string_view name;
    Handler handler;
    // Calls whose module keeps them one at a time per key (per host, say):
    // they wait in a lane of their own instead of holding a pool worker.
    LaneOf lane = nullptr;
};

// The handler for a name, matched as whole bytes; nullptr when unknown.
Handler find_command(std::string_view name);

// The lane key of a call (see CommandDef::lane); empty when none.
std::string lane_of(const Call& call);

// Every registered command, in table order.
std::span<const CommandDef> command_table();

// Runs the call. Empty when the name is unknown: the shell then rejects the
// call with "Command <name> not found".
std::optional<Reply> dispatch_command(Call& call);

std::string not_found_text(std::string_view name);

}  // namespace ulvaro::cmd
