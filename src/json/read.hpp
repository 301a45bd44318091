#pragma once
// Typed reading of parsed values, with the error texts every record shares:
//   invalid type: <met>, expected <exp>     invalid value: <met>, expected <exp>
//   invalid length <n>, expected <exp>      missing field `<k>`   duplicate field `<k>`
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::json {

// null, boolean `true`, integer `-1`, floating point `1.0`, string "a", sequence, map
std::string describe(const Value& v);

std::string invalid_type(const Value& met, std::string_view expected);
std::string invalid_value(const Value& met, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// Shortest decimal that reads back as the same double, never with an
// exponent, always with a fraction (1 -> "1.0").
std::string format_f64(double d);
// Shortest decimal that reads back as the same float, with a fraction.
std::string format_f32(float f);

// Conversions; the expectation names are the ones the messages carry.
Result<std::string> to_string(const Value& v);          // "a string"
Result<bool> to_bool(const Value& v);                   // "a boolean"
Result<std::uint16_t> to_u16(const Value& v);           // "u16"
Result<std::uint32_t> to_u32(const Value& v);           // "u32"
Result<std::uint64_t> to_u64(const Value& v);           // "u64"
Result<std::int32_t> to_i32(const Value& v);            // "i32"
Result<std::int64_t> to_i64(const Value& v);            // "i64"
Result<std::uint8_t> to_u8(const Value& v);             // "u8"
Result<float> to_f32(const Value& v);                   // "f32"
Result<double> to_f64(const Value& v);                  // "f64"
Result<std::vector<std::string>> to_string_list(const Value& v);  // "a sequence"
Result<std::vector<std::uint8_t>> to_bytes(const Value& v);       // sequence of u8

// null reads as absent; anything else through `read`.
template <class T>
Result<std::optional<T>> to_optional(const Value& v, Result<T> (*read)(const Value&)) {
    if (v.is_null()) return std::optional<T>();
    auto r = read(v);
    if (!r) return fail(r.error());
    return std::optional<T>(std::move(*r));
}

// Reading a record given as an object or as an array of its fields.
//
// Object form: members matched exactly against `fields`, unknown keys skipped.
// `order` says how members are visited: in text order with a repeated key an
// error, or (the view of a parsed map) repeats collapsed, last wins, in
// ascending byte order of keys.
// Array form: elements are the fields in order; fewer than `min_elements`
// fails with "invalid length <n>, expected struct <Name> with <N> elements",
// more than fields.size() with "invalid length <n>, expected fewer elements in array".
// Any other value: "invalid type: <met>, expected struct <Name>".
//
// `field(i, value)` reads field i; after the visit `finish(seen)` checks the
// required fields (missing ones are those with seen[i] == false).
enum class KeyOrder { TextNoRepeats, SortedLastWins };

struct RecordShape {
    std::string_view name;                 // "Profile", shown as "struct Profile"
    std::span<const std::string_view> fields;
    std::size_t min_elements;              // array form: fewer is an invalid length
    KeyOrder order = KeyOrder::TextNoRepeats;
};

Status read_record(const Value& v, const RecordShape& shape,
                   const std::function<Status(std::size_t, const Value&)>& field,
                   const std::function<Status(const std::vector<bool>&)>& finish);

// The first key among `required` (in that order) not seen, as missing field.
Status require_fields(const RecordShape& shape, const std::vector<bool>& seen,
                      std::span<const std::size_t> required);

// Reads a JSON array whose elements are read by `item`.
template <class T, class F>
Result<std::vector<T>> to_list(const Value& v, F&& item) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& e : v.items) {
        Result<T> r = item(e);
        if (!r) return fail(r.error());
        out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace ulvaro::json
