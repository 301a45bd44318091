/*
 * Handles the page side of the IPC bridge. It parses requests and checks their call key, builds ok
 * and err reply envelopes, checks window-shell operations against the page's grant, and produces
 * scripts injected into the page. It also encodes terminal output for delivery, either as text
 * lines (base64 output or JSON) or as binary frames with a fixed head.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <sys/random.h>

#include <bit>
#include <cstring>

#include "app/permissions.hpp"
#include "commands/envelope.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace ulvaro::shell {

Result<PageRequest> parse_request(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return fail("malformed ipc request: " + v.error());
    if (!v->is_object()) return fail("malformed ipc request: not an object");
    auto envelope = cmd::read_envelope(*v);
    if (!envelope) return fail("malformed ipc request: " + envelope.error());
    PageRequest r;
    const json::Value* cmd = envelope->cmd;
    // A request without a string command name is rejected; a missing or non-string key only leaves
    // the key empty.
    if (!cmd || !cmd->is_string()) return fail("malformed ipc request: no command name");
    r.cmd = cmd->text;
    if (const json::Value* args = envelope->args) r.args = *args;
    if (const json::Value* key = envelope->key; key && key->is_string()) r.key = key->text;
    return r;
}

Result<PageRequest> accept_request(std::string_view text, std::string_view key) {
    auto request = parse_request(text);
    if (!request) return request;
    // A mismatched key yields kRefusedKey instead of the parsed request.
    if (!same_key(request->key, key)) return fail(kRefusedKey);
    return request;
}

std::string ok_reply(std::string_view json_value) {
    std::string out = "{\"ok\":";
    // The value is spliced in unquoted, so it must already be JSON text.
    out += json_value;
    out += '}';
    return out;
}

std::string err_reply(std::string_view text) {
    std::string out = "{\"err\":";
    json::append_quoted(out, text);
    out += '}';
    return out;
}

std::optional<Operation> parse_operation(std::string_view cmd) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!cmd.starts_with(kPrefix)) return std::nullopt;
    cmd.remove_prefix(kPrefix.size());
    auto bar = cmd.find('|');
    // Example: "plugin:window|close" gives area "window" and name "close"; "plugin:window" gives
    // an empty name.
    if (bar == std::string_view::npos) return Operation{std::string(cmd), ""};
    return Operation{std::string(cmd.substr(0, bar)), std::string(cmd.substr(bar + 1))};
}

Status check_operation(const Operation& op, std::string_view window_label, bool own_origin) {
    const std::string name = fmt::format("plugin:{}|{}", op.area, op.name);
    if (!app::is_known_operation(op.area, op.name))
        return fail(fmt::format("unknown window-shell operation {}", name));
    const app::Grant& grant = app::page_grant();
    // All three must hold: the operation is granted, the calling window is the grant's window, and
    // the origin is the app's own unless the grant allows others.
    const bool allowed = app::is_granted(op.area, op.name) && window_label == grant.window &&
                         (own_origin || !grant.local_origin_only);
    if (!allowed) return fail(fmt::format("{} not allowed", name));
    return {};
}

std::string new_call_key() {
    unsigned char raw[16];
    std::size_t got = 0;
    // Loops until all 16 bytes are filled, retrying after short reads and failed calls alike. The
    // key is 32 lower-case hex digits.
    while (got < sizeof raw) {
        ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    std::string key;
    for (unsigned char c : raw) key += fmt::format("{:02x}", c);
    return key;
}

bool same_key(std::string_view a, std::string_view b) {
    // Different lengths fail at once. Otherwise every byte is compared, without stopping at the
    // first difference.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

Result<std::int64_t> channel_reference(const json::Value& v) {
    const json::Value* id = v.is_object() ? v.find("__ulvaroChannel") : nullptr;
    if (!id) return fail(json::invalid_type(v, "a channel reference"));
    return json::to_i64(*id);
}

std::string bridge_script(std::string_view key, std::string_view early_answers) {
    // Doubled braces are fmt escapes. The property cannot be overwritten or redefined, and "early"
    // is added only when early answers are given.
    return fmt::format(
        "Object.defineProperty(window,'__ULVARO_IPC__',{{value:{{key:{}{}{}}},"
        "writable:false,configurable:false}});",
        json::quote(key), early_answers.empty() ? "" : ",early:", early_answers);
}

std::string gl_renderer_script(std::string_view gl_renderer) {
    return fmt::format(
        "(function(b){{if(!b)return;b.glRenderer={};if(b.glRendererFound)b.glRendererFound();}})"
        "(window.__ULVARO_IPC__);",
        json::quote(gl_renderer));
}

std::string event_script(std::string_view event, std::string_view json_payload) {
    return fmt::format("(function(b){{if(b&&b.event)b.event({},{});}})(window.__ULVARO_IPC__);",
                       json::quote(event), json_payload);
}

void append_delivery_bytes(std::string& delivery, std::span<const std::uint8_t> bytes,
                           std::int64_t read_at) {
    // Line format "<read_at>:<base64>\n": read_at 7 with bytes "hi" gives "7:aGk=\n".
    fmt::format_to(std::back_inserter(delivery), "{}:", read_at);
    const std::size_t start = delivery.size();
    // Reserves 4 characters per 3 bytes rounded up, plus slack for the close step. For 5 bytes
    // that is 12 reserved and 8 used, and the resize below trims the rest.
    delivery.resize(start + (bytes.size() / 3 + 1) * 4 + 4);
    gint state = 0, save = 0;
    auto* out = delivery.data() + start;
    gsize n = g_base64_encode_step(bytes.data(), bytes.size(), FALSE, out, &state, &save);
    n += g_base64_encode_close(FALSE, out + n, &state, &save);
    delivery.resize(start + n);
    delivery += '\n';
}

void append_delivery_json(std::string& delivery, std::string_view json_message) {
    // A leading '!' sets JSON lines apart from output lines, which start with a number.
    delivery += '!';
    delivery += json_message;
    delivery += '\n';
}

namespace {

void append_frame(std::string& delivery, std::uint32_t kind, double read_at,
                  std::string_view bytes) {
    // The head is copied in native byte order, so the build fails unless the machine is
    // little-endian.
    static_assert(std::endian::native == std::endian::little);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    char head[kFrameHead];
    // The head is the length as 32 bits, the kind as 32 bits, then read_at as a 64-bit double,
    // followed by the payload.
    std::memcpy(head, &length, 4);
    std::memcpy(head + 4, &kind, 4);
    std::memcpy(head + 8, &read_at, 8);
    delivery.append(head, sizeof head);
    delivery.append(bytes);
}

}  // namespace

void append_frame_bytes(std::string& delivery, std::span<const std::uint8_t> bytes,
                        std::int64_t read_at) {
    append_frame(delivery, kFrameOutput, static_cast<double>(read_at),
                 {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void append_frame_json(std::string& delivery, std::string_view json_message) {
    // JSON frames carry read_at 0.
    append_frame(delivery, kFrameJson, 0, json_message);
}

}  // namespace ulvaro::shell
