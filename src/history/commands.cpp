/*
 * Exposes history operations as named commands. Each handler reads its arguments from the call,
 * finds the HistoryDb registered in the app's states, calls the matching history function and
 * returns its JSON text or its error. kCommands pairs names with handlers, and history_commands
 * hands that table out.
 */
#include <array>

#include "config/config_file.hpp"
#include "core/panic.hpp"
#include "history/history.hpp"

namespace ulvaro {
namespace {

using history::HistoryDb;

HistoryDb& history_state(cmd::Call& call) {
    auto* db = call.app ? call.app->states.get<HistoryDb>() : nullptr;
    // A missing registration is treated as a fault that stops the program, not as an error reply.
    if (!db) panic("HistoryDb is not registered");
    return *db;
}

// Read afresh, so that a change in the settings applies to the next command;
// a missing or unreadable file means the defaults, never no patterns.
std::vector<std::string> current_exclude_patterns() {
    return config::current_config().historyExcludePatterns;
}

cmd::Reply history_add_command(cmd::Call& call) {
    cmd::Args args(call);
    auto entry = args.record<history::NewHistoryEntry>("entry", history::read_new_history_entry);
    if (!entry) return fail(entry.error());
    auto stored = history::history_add(history_state(call), *entry, current_exclude_patterns());
    if (!stored) return fail(stored.error());
    // The reply is a JSON boolean: false means the entry was dropped (empty, holding a secret or
    // excluded), not that anything failed.
    return std::string(*stored ? "true" : "false");
}

cmd::Reply history_search_command(cmd::Call& call) {
    cmd::Args args(call);
    auto query = args.text("query");
    if (!query) return fail(query.error());
    auto cwd = args.optional_text("cwd");
    if (!cwd) return fail(cwd.error());
    // Any u32 is accepted here; search_history turns 0 into 1 and caps values above 200 at 200.
    auto limit = args.u32("limit");
    if (!limit) return fail(limit.error());
    auto rows = history::search_history(history_state(call), *query, *cwd, *limit);
    if (!rows) return fail(rows.error());
    return history::history_entries_json(*rows);
}

cmd::Reply history_export_command(cmd::Call& call) {
    // An empty query becomes the pattern "%", which matches every command; with no cwd and a limit
    // of 200, the search's own cap, this returns at most 200 entries.
    auto rows = history::search_history(history_state(call), "", std::nullopt, 200);
    if (!rows) return fail(rows.error());
    return history::history_entries_json(*rows);
}

cmd::Reply history_clear_command(cmd::Call& call) {
    // unit_reply turns the Status of the delete into a command reply.
    return cmd::unit_reply(history::history_clear(history_state(call)));
}

// The array size must equal the number of entries listed.
constexpr std::array<cmd::CommandDef, 4> kCommands = {{
    {"history_add", history_add_command},
    {"history_search", history_search_command},
    {"history_export", history_export_command},
    {"history_clear", history_clear_command},
}};

}  // namespace

std::span<const cmd::CommandDef> history_commands() {
    return kCommands;
}

}  // namespace ulvaro
