/*
 * Reads a command's arguments from its JSON body one key at a time, and gives channels their
 * default byte encoding. Every reader goes through lookup, which refuses a raw-bytes body.
 * required then reports a missing key, and convert or convert_optional apply a json reader and
 * wrap its failure in the key's error text.
 */
#include "commands/call.hpp"

#include <fmt/format.h>

#include "json/byte_array_write.hpp"

namespace ulvaro::cmd {

// read_at is ignored here: the default form carries only the bytes, written as a JSON byte array.
Status Channel::send_bytes(std::span<const std::uint8_t> bytes, std::int64_t /*read_at*/) {
    std::string message;
    json::append_byte_array(message, bytes.data(), bytes.size());
    return send(std::move(message));
}

// For key "rows" on command "pty_resize" with the reason "expected u16", this gives: invalid args
// `rows` for command `pty_resize`: expected u16.
std::string Args::error(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, reason);
}

Result<const json::Value*> Args::lookup(std::string_view key) const {
    if (std::holds_alternative<RawBytes>(call_.body))
        return fail(error(key, fmt::format("command {} expected a value for key {} but the IPC "
                                           "call used a bytes payload",
                                           call_.name, key)));
    const auto& body = std::get<json::Value>(call_.body);
    // A body that is not an object, such as null or an array, reads as every key missing rather
    // than as an error. Optional readers then give empty, and required ones report the missing
    // key.
    if (!body.is_object()) return static_cast<const json::Value*>(nullptr);
    return body.find(key);
}

Result<const json::Value*> Args::required(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return v;
    if (!*v)
        return fail(error(key, fmt::format("command {} missing required key {}", call_.name, key)));
    return v;
}

template <class T>
Result<T> Args::convert(std::string_view key, Result<T> (*read)(const json::Value&)) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    auto r = read(**v);
    if (!r) return fail(error(key, r.error()));
    return std::move(*r);
}

template <class T>
Result<std::optional<T>> Args::convert_optional(std::string_view key,
                                                Result<T> (*read)(const json::Value&)) const {
    auto v = lookup(key);
    if (!v) return fail(v.error());
    // An explicit null counts as absent, the same as a missing key.
    if (!*v || (*v)->is_null()) return std::optional<T>();
    auto r = read(**v);
    if (!r) return fail(error(key, r.error()));
    return std::optional<T>(std::move(*r));
}

Result<std::string> Args::text(std::string_view key) const {
    return convert(key, json::to_string);
}
Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    return convert_optional(key, json::to_string);
}
Result<std::uint16_t> Args::u16(std::string_view key) const {
    return convert(key, json::to_u16);
}
Result<std::optional<std::uint16_t>> Args::optional_u16(std::string_view key) const {
    return convert_optional(key, json::to_u16);
}
Result<std::uint32_t> Args::u32(std::string_view key) const {
    return convert(key, json::to_u32);
}
Result<std::int64_t> Args::i64(std::string_view key) const {
    return convert(key, json::to_i64);
}
Result<bool> Args::boolean(std::string_view key) const {
    return convert(key, json::to_bool);
}
Result<std::vector<std::uint8_t>> Args::bytes(std::string_view key) const {
    return convert(key, json::to_bytes);
}

Result<json::Value> Args::value(std::string_view key) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    return **v;
}

Result<ChannelPtr> Args::channel(std::string_view key) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    // A shell without a resolver cannot hand out channels, so the call fails even though the key
    // is present.
    if (!call_.channels) return fail(error(key, "no channel support in this shell"));
    auto ch = call_.channels(**v);
    if (!ch) return fail(error(key, ch.error()));
    return std::move(*ch);
}

}  // namespace ulvaro::cmd
