/*
 * Links the notice queue to the page: each added notice fires an event, and a command drains the
 * queue as a JSON array of strings.
 */
#include "app/notices_command.hpp"

#include "core/notices.hpp"
#include "json/write.hpp"

namespace ulvaro::app {

void announce_notices(cmd::AppHandle& app) {
    notices::on_added([&app] {
        if (app.events) (void)app.events->emit(kNoticeEvent, "null");
    });
}

namespace {

cmd::Reply take_notices(cmd::Call&) {
    std::string out = "[";
    for (const std::string& text : notices::take()) {
        // A length above one means an element already follows the bracket.
        if (out.size() > 1) out += ',';
        json::append_quoted(out, text);
    }
    return out + "]";
}

constexpr cmd::CommandDef kCommands[] = {{"take_notices", take_notices}};

}  // namespace

std::span<const cmd::CommandDef> notices_commands() {
    return kCommands;
}

}  // namespace ulvaro::app
