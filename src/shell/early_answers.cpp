/*
 * Answers a JSON list of page questions by dispatching each one as a command call and gathering
 * the reply texts into one JSON object keyed by question key. Entries without a readable envelope,
 * or whose key or command name is not a string, are skipped. Each reply comes from
 * call_reply_text.
 */
#include "shell/early_answers.hpp"

#include "commands/dispatch.hpp"
#include "commands/envelope.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "shell/bridge.hpp"

namespace ulvaro::shell {

namespace {
constexpr const char* kTarget = "ulvaro_lib::shell";
}

std::string call_reply_text(std::string_view cmd, const std::optional<cmd::Reply>& r) {
    // An empty optional means no command has that name; otherwise the reply's own success or
    // failure picks ok_reply or err_reply.
    if (!r) return err_reply(cmd::not_found_text(cmd));
    return *r ? ok_reply(**r) : err_reply(r->error());
}

std::string early_answers(std::string_view questions, cmd::AppHandle* app) {
    auto list = json::parse(questions);
    if (!list || !list->is_array()) {
        logging::warn(kTarget, "the page's early questions cannot be read; it asks them itself");
        return "{}";
    }
    std::string out = "{";
    for (const json::Value& q : list->items) {
        auto envelope = cmd::read_envelope(q);
        if (!envelope) continue;
        const json::Value* key = envelope->key;
        const json::Value* name = envelope->cmd;
        if (!key || !key->is_string() || !name || !name->is_string()) continue;
        cmd::Call call;
        call.name = name->text;
        if (const json::Value* args = envelope->args) call.body = *args;
        call.app = app;
        // No channel travels in an early question.
        call.channels = [](const json::Value&) -> Result<cmd::ChannelPtr> {
            return fail(std::string("no channel in an early question"));
        };
        // out holds only "{" until the first entry, so a comma goes before every entry but the
        // first. A key listed twice is written twice.
        if (out.size() > 1) out += ',';
        out += json::quote(key->text);
        out += ':';
        out += call_reply_text(call.name, cmd::dispatch_command(call));
    }
    out += '}';
    return out;
}

}  // namespace ulvaro::shell
