/*
 * Converts parsed Values into typed results and builds the messages for values that don't fit.
 * Each to_* helper checks the Value's kind and range and returns either the converted value or a
 * message from invalid_type or invalid_value, which quotes the value through describe().
 * read_record maps an object's keys or an array's positions onto a RecordShape's field list and
 * passes each field found to a caller callback. It then passes the seen flags to a finish
 * callback, which can check them with require_fields.
 */
#include "json/read.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "json/write.hpp"

namespace ulvaro::json {

// Fixed notation never uses an exponent, so 1e20 prints as 100000000000000000000.0. A whole number
// gets ".0" so it still reads as floating point. 400 bytes hold the longest fixed form of any
// double, the smallest subnormal, at over 320 characters.
std::string format_f64(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Same spelling rules for float; 80 bytes cover its longest fixed form.
std::string format_f32(float f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buf[80];
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// Spelled for error messages: numbers and strings show their value, arrays and objects only their
// kind, e.g. integer `300` or floating point `1.5`.
std::string describe(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
        case Kind::Int: return fmt::format("integer `{}`", v.int_value);
        case Kind::UInt: return fmt::format("integer `{}`", v.uint_value);
        case Kind::Float: return fmt::format("floating point `{}`", format_f64(v.float_value));
        case Kind::String: return "string " + quote(v.text);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

std::string invalid_type(const Value& met, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(met), expected);
}
std::string invalid_value(const Value& met, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(met), expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

Result<std::string> to_string(const Value& v) {
    if (v.kind != Kind::String) return fail(invalid_type(v, "a string"));
    return v.text;
}

Result<bool> to_bool(const Value& v) {
    if (v.kind != Kind::Bool) return fail(invalid_type(v, "a boolean"));
    return v.boolean;
}

namespace {
// UInt values are checked against max. An Int is refused as a wrong value rather than a wrong
// type, and any other kind as a wrong type. For example, to_u8 on 300 gives "invalid value:
// integer `300`, expected u8", and on 1.0 gives "invalid type: floating point `1.0`, expected u8".
template <class T>
Result<T> to_unsigned(const Value& v, std::string_view name, std::uint64_t max) {
    if (v.kind == Kind::UInt) {
        if (v.uint_value > max) return fail(invalid_value(v, name));
        return static_cast<T>(v.uint_value);
    }
    if (v.kind == Kind::Int) return fail(invalid_value(v, name));
    return fail(invalid_type(v, name));
}
// Int values are compared with min and UInt values with max, following the parser's split of
// integers with and without a minus sign.
template <class T>
Result<T> to_signed(const Value& v, std::string_view name, std::int64_t min, std::int64_t max) {
    if (v.kind == Kind::Int) {
        if (v.int_value < min) return fail(invalid_value(v, name));
        return static_cast<T>(v.int_value);
    }
    if (v.kind == Kind::UInt) {
        if (v.uint_value > static_cast<std::uint64_t>(max)) return fail(invalid_value(v, name));
        return static_cast<T>(v.uint_value);
    }
    return fail(invalid_type(v, name));
}
}  // namespace

Result<std::uint8_t> to_u8(const Value& v) { return to_unsigned<std::uint8_t>(v, "u8", 0xFF); }
Result<std::uint16_t> to_u16(const Value& v) {
    return to_unsigned<std::uint16_t>(v, "u16", 0xFFFF);
}
Result<std::uint32_t> to_u32(const Value& v) {
    return to_unsigned<std::uint32_t>(v, "u32", 0xFFFFFFFFull);
}
Result<std::uint64_t> to_u64(const Value& v) {
    return to_unsigned<std::uint64_t>(v, "u64", ~0ull);
}
Result<std::int32_t> to_i32(const Value& v) {
    return to_signed<std::int32_t>(v, "i32", INT32_MIN, INT32_MAX);
}
Result<std::int64_t> to_i64(const Value& v) {
    return to_signed<std::int64_t>(v, "i64", INT64_MIN, INT64_MAX);
}

// Accepts any kind is_number accepts and returns float_value.
Result<double> to_f64(const Value& v) {
    if (!v.is_number()) return fail(invalid_type(v, "f64"));
    return v.float_value;
}

Result<float> to_f32(const Value& v) {
    if (!v.is_number()) return fail(invalid_type(v, "f32"));
    return static_cast<float>(v.float_value);
}

Result<std::vector<std::string>> to_string_list(const Value& v) {
    return to_list<std::string>(v, [](const Value& e) { return to_string(e); });
}

// An array that the parser stored as one byte string is copied directly. Any other array has each
// element converted through to_u8.
Result<std::vector<std::uint8_t>> to_bytes(const Value& v) {
    if (const std::string* b = v.is_array() ? v.items.compact() : nullptr)
        return std::vector<std::uint8_t>(b->begin(), b->end());
    return to_list<std::uint8_t>(v, [](const Value& e) { return to_u8(e); });
}

// Matches an object's keys against shape.fields by name, skipping unknown keys, or an array's
// elements by position. field is called with the index of each field found, and the first error it
// returns stops the walk. seen records which indexes arrived and goes to finish.
Status read_record(const Value& v, const RecordShape& shape,
                   const std::function<Status(std::size_t, const Value&)>& field,
                   const std::function<Status(const std::vector<bool>&)>& finish) {
    const std::size_t n = shape.fields.size();
    std::vector<bool> seen(n, false);
    auto index_of = [&](std::string_view key) -> std::size_t {
        for (std::size_t i = 0; i < n; ++i)
            if (shape.fields[i] == key) return i;
        return n;
    };
    if (v.is_object()) {
        auto visit = [&](const Member& m) -> Status {
            std::size_t i = index_of(m.first);
            if (i == n) return {};
            // A second member naming the same field is an error, in text order or, under
            // SortedLastWins, in the order sorted_unique_members gives.
            if (seen[i]) return fail(duplicate_field(m.first));
            seen[i] = true;
            return field(i, m.second);
        };
        if (shape.order == KeyOrder::SortedLastWins) {
            for (const Member* m : v.sorted_unique_members())
                if (auto s = visit(*m); !s) return s;
        } else {
            for (const Member& m : v.members)
                if (auto s = visit(m); !s) return s;
        }
        return finish(seen);
    }
    if (v.is_array()) {
        // Elements are read before the length is judged, as a sequence visitor would.
        const std::size_t len = v.items.size();
        for (std::size_t i = 0; i < len && i < n; ++i) {
            seen[i] = true;
            if (auto s = field(i, v.items[i]); !s) return s;
        }
        if (len < shape.min_elements)
            return fail(invalid_length(
                len, fmt::format("struct {} with {} elements", shape.name, n)));
        if (len > n) return fail(invalid_length(len, "fewer elements in array"));
        return finish(seen);
    }
    return fail(invalid_type(v, fmt::format("struct {}", shape.name)));
}

// Reports only the first unseen index in the order of required, and every index must be below
// seen.size().
Status require_fields(const RecordShape& shape, const std::vector<bool>& seen,
                      std::span<const std::size_t> required) {
    for (std::size_t i : required)
        if (!seen[i]) return fail(missing_field(shape.fields[i]));
    return {};
}

}  // namespace ulvaro::json
