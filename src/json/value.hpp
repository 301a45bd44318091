#pragma once
// A parsed JSON value that keeps what the text said: object members in text
// order with repeats, integers apart from other numbers, numbers as written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvaro::json {

enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

struct Value;
using Member = std::pair<std::string, Value>;

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Kind::Int: a negative integer
    std::uint64_t uint_value = 0;  // Kind::UInt: a non-negative integer
    double float_value = 0;        // Kind::Float, and the value of any number
    std::string text;              // Kind::String: the text; numbers: as written
    std::vector<Value> items;      // Kind::Array
    std::vector<Member> members;   // Kind::Object, in text order, repeats kept

    Value() = default;
    static Value null() { return {}; }
    static Value from_bool(bool b);
    static Value from_int(std::int64_t i);
    static Value from_uint(std::uint64_t u);
    static Value from_double(double d);
    static Value from_string(std::string s);
    static Value array(std::vector<Value> items = {});
    static Value object(std::vector<Member> members = {});

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_string() const { return kind == Kind::String; }
    bool is_integer() const { return kind == Kind::Int || kind == Kind::UInt; }
    bool is_number() const { return is_integer() || kind == Kind::Float; }

    // The last member with this key, as a map built from the text would keep it.
    const Value* find(std::string_view key) const;
    // Replaces the last member with this key, or appends one.
    void set(std::string key, Value v);

    // Members with repeats collapsed (last wins) and sorted by key bytes:
    // the view of a text parsed into an ordered map.
    std::vector<const Member*> sorted_unique_members() const;

    bool operator==(const Value& o) const;
};

}  // namespace ulvaro::json
