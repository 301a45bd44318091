#pragma once
// One named command from the page, as the window shell (or the headless
// shell) hands it over, and the reading of its arguments by kind.
#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "json/read.hpp"
#include "json/value.hpp"

namespace ulvaro::cmd {

// A streaming channel that the page created; messages arrive in order.
class Channel {
public:
    virtual ~Channel() = default;
    // Sends one message, a JSON text. Fails when the page side is gone.
    virtual Status send(std::string json_message) = 0;
    // Sends one message of output bytes (never empty), first read at
    // `read_at` (Unix ms). By default as the JSON byte array; a transport
    // with a cheaper form of its own encodes them so, once, instead, and may
    // carry the time with them.
    virtual Status send_bytes(std::span<const std::uint8_t> bytes, std::int64_t read_at);

    // For a transport whose consumer tells how many of the output bytes it
    // has finished with: `consumed` gets that running total (from the first
    // byte sent), from any thread, and UINT64_MAX once the consumer is gone,
    // with the bytes it would have in hand at most (0 when it does not say).
    // False when the transport tells nothing; then nothing waits for it.
    using ConsumedFn = std::function<void(std::uint64_t total, std::size_t window)>;
    virtual bool on_consumed(ConsumedFn consumed) {
        (void)consumed;
        return false;
    }
};
using ChannelPtr = std::shared_ptr<Channel>;

// Named events to every listener of every window.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual Status emit(std::string_view event, std::string json_payload) = 0;
};

// The shared state objects registered at start-up, found by type.
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }
    template <class T>
    T* get() const {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second).get();
    }

private:
    std::unordered_map<std::type_index, std::any> states_;
};

// The parts of the running application a command may reach.
struct AppHandle {
    StateRegistry states;
    std::shared_ptr<EventSink> events;
    // The window-shell operations that commands call (the drop-down window).
    std::function<Status()> toggle_quake;
};

// Turns the shell's channel reference into a sendable channel.
using ChannelResolver = std::function<Result<ChannelPtr>(const json::Value& reference)>;

struct RawBytes {
    std::string bytes;
};

struct Call {
    std::string name;
    std::variant<json::Value, RawBytes> body;
    AppHandle* app = nullptr;
    ChannelResolver channels;
    // When the call came in: a body that waits for earlier calls counts the
    // wait against its own time limit.
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
};

// A command's answer: compact JSON text on success, an error text otherwise.
using Reply = Result<std::string>;

// The shared state object a command works on, or the text for one that was
// never registered.
template <class T>
Result<T*> state_of(const Call& call) {
    T* state = call.app ? call.app->states.get<T>() : nullptr;
    if (!state) return fail("state not managed for field `state` on command `" + call.name + "`");
    return state;
}

// Argument reading, one key at a time, in the order the command reads them.
// Errors read "invalid args `<key>` for command `<name>`: <reason>".
class Args {
public:
    explicit Args(const Call& call) : call_(call) {}

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::uint16_t> u16(std::string_view key) const;
    Result<std::optional<std::uint16_t>> optional_u16(std::string_view key) const;
    Result<std::uint32_t> u32(std::string_view key) const;
    Result<std::int64_t> i64(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    Result<json::Value> value(std::string_view key) const;
    Result<ChannelPtr> channel(std::string_view key) const;

    // A record read by its owning module's reader.
    template <class T>
    Result<T> record(std::string_view key,
                     const std::function<Result<T>(const json::Value&)>& reader) const {
        auto v = required(key);
        if (!v) return fail(v.error());
        auto r = reader(**v);
        if (!r) return fail(error(key, r.error()));
        return std::move(*r);
    }

    std::string error(std::string_view key, std::string_view reason) const;

private:
    // The value under the key; nullptr when missing (or the body is not an object).
    Result<const json::Value*> lookup(std::string_view key) const;
    Result<const json::Value*> required(std::string_view key) const;
    template <class T>
    Result<T> convert(std::string_view key, Result<T> (*read)(const json::Value&)) const;
    template <class T>
    Result<std::optional<T>> convert_optional(std::string_view key,
                                              Result<T> (*read)(const json::Value&)) const;
    const Call& call_;
};

// Compact JSON for a command without a value.
inline constexpr const char* kNull = "null";
inline Reply unit_reply(const Status& s) {
    if (!s) return fail(s.error());
    return std::string(kNull);
}

}  // namespace ulvaro::cmd
