/*
 * Merges every module's command table into one list, built once on first use, and finds commands
 * in it by a linear scan on the exact name. When two entries share a name, the first one decides
 * both the handler and the lane.
 */
#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include <vector>

#include "commands/modules.hpp"
#include "core/panic.hpp"

namespace ulvaro::cmd {
namespace {

const std::vector<CommandDef>& table() {
    // A static local is initialized only once, even when several threads make the first call at
    // the same time.
    static const std::vector<CommandDef> all = [] {
        std::vector<CommandDef> t;
        for (auto module : module_tables())
            for (const CommandDef& d : module()) t.push_back(d);
        return t;
    }();
    return all;
}

}  // namespace

std::span<const CommandDef> command_table() {
    return table();
}

Handler find_command(std::string_view name) {
    for (const CommandDef& d : table())
        if (d.name == name) return d.handler;
    return nullptr;
}

std::string lane_of(const Call& call) {
    for (const CommandDef& d : table())
        if (d.name == call.name) return d.lane ? d.lane(call) : std::string();
    return {};
}

std::string not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

std::optional<Reply> dispatch_command(Call& call) {
    Handler h = find_command(call.name);
    if (!h) return std::nullopt;
    // This preset failure is the answer that remains when the handler panics before assigning a
    // reply.
    Reply reply = fail("command failed unexpectedly");
    // A panic inside a body ends that body only; the call still gets one answer.
    run_catching_panic([&] { reply = h(call); });
    return reply;
}

}  // namespace ulvaro::cmd
