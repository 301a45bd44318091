/*
 * Builds and compares parsed values. Each factory sets the kind and its payload, and integers also
 * get float_value and their decimal text, so any number reads as a double and prints as written.
 * Items holds an array either as a node vector or, after from_bytes, as a byte string. Const reads
 * expand the bytes into nodes once under a once_flag and keep both forms, while any non-const
 * access expands and then drops the bytes for good. Object members stay a vector in text order, so
 * lookups scan backwards to let the last repeat win as a map would.
 */
#include "json/value.hpp"

#include <algorithm>
#include <mutex>

namespace ulvaro::json {

struct Items::Compact {
    std::string bytes;
    std::once_flag expand;
};

Items::Items() = default;
Items::Items(std::vector<Value> values) : values_(std::move(values)) {}
// A copy of a compact array copies only the bytes and gets a fresh once_flag, so the copy expands
// on its own; nodes the source has already expanded are not copied.
Items::Items(const Items& other) {
    if (other.compact_)
        compact_.reset(new Compact{other.compact_->bytes, {}});
    else
        values_ = other.values_;
}
Items::Items(Items&& other) noexcept = default;
// Taking the argument by value makes copy and move assignment both come down to swapping with the
// new copy; the old contents die with other.
Items& Items::operator=(Items other) noexcept {
    values_.swap(other.values_);
    compact_.swap(other.compact_);
    return *this;
}
Items::~Items() = default;

Items Items::from_bytes(std::string bytes) {
    Items out;
    out.compact_.reset(new Compact{std::move(bytes), {}});
    return out;
}

const std::string* Items::compact() const {
    return compact_ ? &compact_->bytes : nullptr;
}

std::size_t Items::size() const {
    // The compact size is the byte count; values_ may already hold expanded nodes but is not
    // consulted while the bytes are kept.
    return compact_ ? compact_->bytes.size() : values_.size();
}

const std::vector<Value>& Items::expanded() const {
    if (compact_)
        std::call_once(compact_->expand, [this] {
            values_.reserve(compact_->bytes.size());
            for (unsigned char b : compact_->bytes) values_.push_back(Value::from_uint(b));
        });
    return values_;
}

std::vector<Value>& Items::values() {
    if (compact_) {
        expanded();
        // The nodes were filled by expanded() first, so dropping the bytes loses nothing; after
        // this, the vector is the only copy and writes go straight to it.
        compact_.reset();
    }
    return values_;
}

void Items::push_back(Value v) {
    values().push_back(std::move(v));
}

bool Items::operator==(const Items& o) const {
    // Two compact arrays compare by bytes without building nodes; otherwise both sides are
    // expanded.
    if (compact_ && o.compact_) return compact_->bytes == o.compact_->bytes;
    return size() == o.size() && expanded() == o.expanded();
}

Value Value::from_bool(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = b;
    return v;
}

Value Value::from_int(std::int64_t i) {
    // Non-negative values become UInt, so Kind::Int only ever holds negatives and from_int(5) ==
    // from_uint(5).
    if (i >= 0) return from_uint(static_cast<std::uint64_t>(i));
    Value v;
    v.kind = Kind::Int;
    v.int_value = i;
    v.float_value = static_cast<double>(i);
    v.text = std::to_string(i);
    return v;
}

Value Value::from_uint(std::uint64_t u) {
    Value v;
    v.kind = Kind::UInt;
    v.uint_value = u;
    v.float_value = static_cast<double>(u);
    v.text = std::to_string(u);
    return v;
}

// Floats keep empty text, so the pretty writer prints them in shortest form rather than as
// written.
Value Value::from_double(double d) {
    Value v;
    v.kind = Kind::Float;
    v.float_value = d;
    return v;
}

Value Value::from_string(std::string s) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.kind = Kind::Array;
    v.items = std::move(items);
    return v;
}

Value Value::object(std::vector<Member> members) {
    Value v;
    v.kind = Kind::Object;
    v.members = std::move(members);
    return v;
}

const Value* Value::find(std::string_view key) const {
    // Scans from the end so the last repeated key wins.
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

void Value::set(std::string key, Value v) {
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) {
            it->second = std::move(v);
            return;
        }
    }
    members.emplace_back(std::move(key), std::move(v));
}

std::vector<const Member*> Value::sorted_unique_members() const {
    std::vector<const Member*> all;
    all.reserve(members.size());
    for (const auto& m : members) all.push_back(&m);
    // The stable sort keeps text order among equal keys, so the last of each run is the last one
    // written: members b=1, a=2, b=3 sort to a=2, b=1, b=3 and leave a=2, b=3.
    std::stable_sort(all.begin(), all.end(),
                     [](const Member* a, const Member* b) { return a->first < b->first; });
    std::vector<const Member*> out;
    out.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i + 1 == all.size() || all[i + 1]->first != all[i]->first) out.push_back(all[i]);
    return out;
}

bool Value::operator==(const Value& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::Null: return true;
        case Kind::Bool: return boolean == o.boolean;
        case Kind::Int: return int_value == o.int_value;
        case Kind::UInt: return uint_value == o.uint_value;
        case Kind::Float: return float_value == o.float_value;
        case Kind::String: return text == o.text;
        case Kind::Array: return items == o.items;
        case Kind::Object: return members == o.members;
    }
    return false;
}

}  // namespace ulvaro::json
