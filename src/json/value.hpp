#pragma once
// A parsed JSON value that keeps what the text said: object members in text
// order with repeats, integers apart from other numbers, numbers as written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulvaro::json {

enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

struct Value;
using Member = std::pair<std::string, Value>;

// The elements of an array. An array of integers 0..255 read from text is
// held as one byte per element (a node each would cost a hundred times the
// text); the nodes are made only when an element is looked at, and to_bytes
// takes the bytes as they are.
class Items {
public:
    using value_type = Value;
    using iterator = std::vector<Value>::iterator;
    using const_iterator = std::vector<Value>::const_iterator;

    Items();
    Items(std::vector<Value> values);  // NOLINT: arrays are built from vectors
    Items(const Items& other);
    Items(Items&& other) noexcept;
    Items& operator=(Items other) noexcept;
    ~Items();
    static Items from_bytes(std::string bytes);

    // The bytes while the elements are held compactly, else nullptr.
    const std::string* compact() const;

    std::size_t size() const;
    bool empty() const;
    const Value& operator[](std::size_t i) const;
    Value& operator[](std::size_t i);
    const Value& at(std::size_t i) const;
    Value& at(std::size_t i);
    const Value& front() const;
    const Value& back() const;
    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();
    void push_back(Value v);
    void reserve(std::size_t n);

    bool operator==(const Items& o) const;

private:
    struct Compact;
    // Readers may share a value across threads: the nodes are made once.
    const std::vector<Value>& expanded() const;
    // A writer owns the value: the compact form is dropped.
    std::vector<Value>& values();

    mutable std::vector<Value> values_;
    std::unique_ptr<Compact> compact_;
};

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0;    // Kind::Int: a negative integer
    std::uint64_t uint_value = 0;  // Kind::UInt: a non-negative integer
    double float_value = 0;        // Kind::Float, and the value of any number
    std::string text;              // Kind::String: the text; numbers: as written
    Items items;                   // Kind::Array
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

inline bool Items::empty() const {
    return size() == 0;
}
inline const Value& Items::operator[](std::size_t i) const {
    return expanded()[i];
}
inline Value& Items::operator[](std::size_t i) {
    return values()[i];
}
inline const Value& Items::at(std::size_t i) const {
    return expanded().at(i);
}
inline Value& Items::at(std::size_t i) {
    return values().at(i);
}
inline const Value& Items::front() const {
    return expanded().front();
}
inline const Value& Items::back() const {
    return expanded().back();
}
inline Items::const_iterator Items::begin() const {
    return expanded().begin();
}
inline Items::const_iterator Items::end() const {
    return expanded().end();
}
inline Items::iterator Items::begin() {
    return values().begin();
}
inline Items::iterator Items::end() {
    return values().end();
}
inline void Items::reserve(std::size_t n) {
    values().reserve(n);
}

}  // namespace ulvaro::json
