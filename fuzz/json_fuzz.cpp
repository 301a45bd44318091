// Any input: the reader either fails with a positioned message or yields a
// value that survives writing and reading back, compact and indented.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

using namespace ulvaro;

namespace {
// Traps instead of returning, so the fuzzer records the input as a crash at the failing check.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Calls every conversion and description on each node, recursing into array items and object
// members, so any of them that crashes on some parsed value is reached; the results are discarded.
void walk(const json::Value& v) {
    (void)json::describe(v);
    (void)json::to_u16(v);
    (void)json::to_i64(v);
    (void)json::to_f32(v);
    (void)json::to_string_list(v);
    (void)json::to_bytes(v);
    for (const auto& e : v.items) walk(e);
    for (const auto& m : v.members) walk(m.second);
    (void)v.sorted_unique_members();
}

// Floats compare by value, with two NaNs counted as the same, since a NaN never equals itself.
bool same(const json::Value& a, const json::Value& b) {
    if (a.kind == json::Kind::Float && b.kind == json::Kind::Float)
        return a.float_value == b.float_value ||
               (a.float_value != a.float_value && b.float_value != b.float_value);
    if (a.kind != b.kind) return false;
    if (a.kind == json::Kind::Array) {
        if (a.items.size() != b.items.size()) return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (!same(a.items[i], b.items[i])) return false;
        return true;
    }
    // Members compare in order, key and value, so output that reorders or merges keys counts as a
    // mismatch.
    if (a.kind == json::Kind::Object) {
        if (a.members.size() != b.members.size()) return false;
        for (std::size_t i = 0; i < a.members.size(); ++i)
            if (a.members[i].first != b.members[i].first ||
                !same(a.members[i].second, b.members[i].second))
                return false;
        return true;
    }
    return a == b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = json::parse(text);
    if (!v) {
        // A failed parse must name its position; a message lacking " at line " traps.
        check(v.error().find(" at line ") != std::string::npos);
        return 0;
    }
    walk(*v);
    // The compact text must parse back to the same value, and so must the indented text below.
    auto compact = json::to_compact(*v);
    auto again = json::parse(compact);
    check(again.has_value());
    check(same(*v, *again));
    auto pretty = json::parse(json::to_pretty(*v));
    check(pretty.has_value());
    check(same(*v, *pretty));
    return 0;
}
