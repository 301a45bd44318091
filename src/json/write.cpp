/*
 * Turns values into JSON text. append_quoted escapes strings for every output path. Writer appends
 * tokens to one buffer and keeps a stack of per-container "nothing written yet" flags plus an
 * after-key flag, which is how before_value decides whether a comma goes first. value walks a
 * parsed Value through the same Writer calls, and to_compact wraps that in a throwaway Writer. The
 * pretty form is built by a separate recursion that indents containers itself and uses to_compact
 * for scalars without saved text.
 */
#include "json/write.hpp"

#include <charconv>
#include <cmath>

#include "json/parse.hpp"

namespace ulvaro::json {

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes that need no escape, including every byte from 0x80 up, stay in the pending run
        // and are copied in one append when an escape or the end is reached.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(text.substr(run));
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

// Runs before every value and key; a value right after a key takes no comma, and at top level,
// with no container open, nothing is added.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

Writer& Writer::begin_object() {
    before_value();
    out_ += '{';
    first_.push_back(true);
    return *this;
}
Writer& Writer::end_object() {
    // Ends add no comma and pop the container's flag, so each end_ call needs a matching begin_
    // call.
    out_ += '}';
    first_.pop_back();
    return *this;
}
Writer& Writer::begin_array() {
    before_value();
    out_ += '[';
    first_.push_back(true);
    return *this;
}
Writer& Writer::end_array() {
    out_ += ']';
    first_.pop_back();
    return *this;
}
Writer& Writer::key(std::string_view k) {
    before_value();
    append_quoted(out_, k);
    out_ += ':';
    after_key_ = true;
    return *this;
}
Writer& Writer::str(std::string_view s) {
    before_value();
    append_quoted(out_, s);
    return *this;
}
Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}
Writer& Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}
Writer& Writer::i64(std::int64_t v) {
    before_value();
    // 24 bytes hold any 64-bit integer: the longest, the minimum, is 19 digits plus a sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}
Writer& Writer::u64(std::uint64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

namespace {
template <class F>
void append_float(std::string& out, F v) {
    // Fixed notation with no precision gives the shortest text that reads back to the same value;
    // 400 bytes cover the longest fixed double, the smallest subnormal, with over 320 digits after
    // the point.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    out.append(s);
    // Whole numbers print without a point, so one is added: 3 becomes 3.0 and 1e20 becomes
    // 100000000000000000000.0.
    if (s.find('.') == std::string_view::npos) out += ".0";
}
}  // namespace

Writer& Writer::f32(float v) {
    // Returns through null(), which places the comma itself, so before_value is not run twice.
    if (!std::isfinite(v)) return null();
    before_value();
    append_float(out_, v);
    return *this;
}
Writer& Writer::f64(double v) {
    if (!std::isfinite(v)) return null();
    before_value();
    append_float(out_, v);
    return *this;
}
Writer& Writer::raw(std::string_view json) {
    before_value();
    out_.append(json);
    return *this;
}
Writer& Writer::str_list(const std::vector<std::string>& list) {
    begin_array();
    for (const auto& s : list) str(s);
    return end_array();
}

Writer& Writer::value(const Value& v) {
    switch (v.kind) {
        case Kind::Null: return null();
        case Kind::Bool: return boolean(v.boolean);
        case Kind::Int: return i64(v.int_value);
        case Kind::UInt: return u64(v.uint_value);
        case Kind::Float: return f64(v.float_value);
        case Kind::String: return str(v.text);
        case Kind::Array:
            begin_array();
            // Compact byte arrays are written straight from the bytes, leaving the nodes unbuilt.
            if (const std::string* bytes = v.items.compact())
                for (unsigned char b : *bytes) u64(b);
            else
                for (const auto& e : v.items) value(e);
            return end_array();
        case Kind::Object:
            begin_object();
            // Repeated keys are written as stored, each one.
            for (const auto& [k, e] : v.members) {
                key(k);
                value(e);
            }
            return end_object();
    }
    return *this;
}

std::string to_compact(const Value& v) { return Writer().value(v).take(); }

namespace {
void pretty_into(std::string& out, const Value& v, int level) {
    auto indent = [&](int l) { out.append(static_cast<std::size_t>(l) * 2, ' '); };
    if (v.kind == Kind::Array) {
        if (v.items.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            indent(level + 1);
            // Indexing a const array expands a compact one into nodes.
            pretty_into(out, v.items[i], level + 1);
            out += i + 1 < v.items.size() ? ",\n" : "\n";
        }
        indent(level);
        out += ']';
        return;
    }
    if (v.kind == Kind::Object) {
        if (v.members.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < v.members.size(); ++i) {
            indent(level + 1);
            append_quoted(out, v.members[i].first);
            out += ": ";
            pretty_into(out, v.members[i].second, level + 1);
            out += i + 1 < v.members.size() ? ",\n" : "\n";
        }
        indent(level);
        out += '}';
        return;
    }
    if (v.kind == Kind::Float || v.kind == Kind::Int || v.kind == Kind::UInt) {
        // Numbers keep the text they were written with.
        if (!v.text.empty()) {
            out += v.text;
            return;
        }
    }
    // Strings, booleans, null and numbers with no saved text, such as a Float from from_double, go
    // through the compact writer.
    out += to_compact(v);
}
}  // namespace

std::string to_pretty(const Value& v) {
    std::string out;
    pretty_into(out, v, 0);
    return out;
}

std::string pretty(std::string_view compact) {
    auto v = parse(compact);
    // Text that does not parse comes back unchanged.
    if (!v) return std::string(compact);
    return to_pretty(*v);
}

}  // namespace ulvaro::json
