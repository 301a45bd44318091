#pragma once
// The page's side of the wire, as text: requests posted to the "ipc" message
// handler, their replies, and the scripts that push channel messages and
// events. Kept apart from GTK so it can be checked without a window.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::shell {

// {"id":..,"cmd":"..","args":{..},"key":".."}
struct PageRequest {
    std::string cmd;
    json::Value args;  // null when the page sent none
    std::string key;
};

Result<PageRequest> parse_request(std::string_view text);
// A request that parses and carries this launch's call key; else the error
// text to answer with.
Result<PageRequest> accept_request(std::string_view text, std::string_view key);

// {"ok":<value>} with the value's compact JSON text, and {"err":"<text>"}.
std::string ok_reply(std::string_view json_value);
std::string err_reply(std::string_view text);

// "plugin:<area>|<operation>": a built-in operation of the shell.
struct Operation {
    std::string area;
    std::string name;
};
std::optional<Operation> parse_operation(std::string_view cmd);

// Whether a built-in operation may run for the calling window and origin.
Status check_operation(const Operation& op, std::string_view window_label, bool own_origin);

// The per-launch call key: 32 hex digits from the system's random source.
std::string new_call_key();
// Compares without leaking where the first difference lies.
bool same_key(std::string_view a, std::string_view b);

inline constexpr const char* kRefusedKey = "ipc call refused: invalid call key";
inline constexpr const char* kRefusedOrigin =
    "ipc call refused: the page is not the application's own";

// {"__ulvaroChannel": <id>} → id.
Result<std::int64_t> channel_reference(const json::Value& v);

// Scripts run in the page. The bridge carries the call key and, for the
// first page only, the replies to its early questions (a JSON object text by
// question key). The OpenGL renderer of this display (empty when unknown)
// comes after the page has loaded, as the page's own WebGL does not tell it.
std::string bridge_script(std::string_view key, std::string_view early_answers = {});
std::string gl_renderer_script(std::string_view gl_renderer);
std::string event_script(std::string_view event, std::string_view json_payload);

// One delivery of channel messages is a text of lines, one per message, in
// order: output bytes as the Unix ms of their read, ":" and their base64;
// any other message as "!" and its JSON text.
void append_delivery_bytes(std::string& delivery, std::span<const std::uint8_t> bytes,
                           std::int64_t read_at);
void append_delivery_json(std::string& delivery, std::string_view json_message);

// The same messages as frames, which the page extension hands to the page as
// bytes: each a 16-byte head, little-endian: its length (u32), its kind (u32:
// kFrameOutput or kFrameJson) and the Unix ms of its read (f64, output only),
// then its bytes.
inline constexpr std::uint32_t kFrameOutput = 0;
inline constexpr std::uint32_t kFrameJson = 1;
inline constexpr std::size_t kFrameHead = 16;
void append_frame_bytes(std::string& delivery, std::span<const std::uint8_t> bytes,
                        std::int64_t read_at);
void append_frame_json(std::string& delivery, std::string_view json_message);

}  // namespace ulvaro::shell
