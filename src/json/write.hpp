#pragma once
// JSON writing: compact text with keys in the order given, and the indented
// file form (two spaces a level, "key": value, empty containers as [] and {}).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace ulvaro::json {

// The text as a JSON string: quotation mark and reverse solidus escaped,
// controls below 0x20 as \b \t \n \f \r or \u00xx, everything else as is.
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// Streaming compact writer. Commas are placed by the writer.
class Writer {
public:
    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view k);
    Writer& str(std::string_view s);
    Writer& null();
    Writer& boolean(bool b);
    Writer& i64(std::int64_t v);
    Writer& u64(std::uint64_t v);
    Writer& f32(float v);   // shortest for 32 bits, with a fraction; NaN/inf as null
    Writer& f64(double v);  // shortest for 64 bits, with a fraction; NaN/inf as null
    Writer& raw(std::string_view json);  // an already written JSON value
    Writer& value(const Value& v);
    Writer& opt_str(const std::optional<std::string>& s) { return s ? str(*s) : null(); }
    Writer& opt_bool(const std::optional<bool>& b) { return b ? boolean(*b) : null(); }
    Writer& str_list(const std::vector<std::string>& list);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written yet
    bool after_key_ = false;
};

// Compact text of a value (members in their stored order).
std::string to_compact(const Value& v);
// The indented file form of a value.
std::string to_pretty(const Value& v);
// Re-indents compact JSON text written by Writer into the file form.
std::string pretty(std::string_view compact);

}  // namespace ulvaro::json
