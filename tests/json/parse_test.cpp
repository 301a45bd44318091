#include <gtest/gtest.h>

#include <cmath>

#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

using namespace ulvaro;

TEST(JsonParse, SyntaxErrorsNameLineAndColumn) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\n  \"a\": tru }", "expected ident at line 2 column 11"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"01", "invalid number at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 5"},
    };
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(JsonParse, KeepsOrderRepeatsAndNumberKinds) {
    auto v = json::parse(R"({"b":1,"a":-2,"b":3.5,"c":18446744073709551615,"d":-9223372036854775809})");
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->members.size(), 5u);
    EXPECT_EQ(v->members[0].first, "b");
    EXPECT_EQ(v->members[1].second.kind, json::Kind::Int);
    EXPECT_EQ(v->members[2].second.kind, json::Kind::Float);
    EXPECT_EQ(v->members[3].second.kind, json::Kind::UInt);
    EXPECT_EQ(v->members[4].second.kind, json::Kind::Float);
    EXPECT_EQ(v->find("b")->text, "3.5");
    auto sorted = v->sorted_unique_members();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0]->first, "a");
    EXPECT_EQ(sorted[1]->second.float_value, 3.5);
}

TEST(JsonParse, NestingLimit) {
    std::string ok(127, '['), deep(128, '[');
    ok += std::string(127, ']');
    deep += std::string(128, ']');
    EXPECT_TRUE(json::parse(ok));
    auto r = json::parse(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonParse, StringEscapesAndUnicode) {
    auto v = json::parse(R"("a\"\\\/\n\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "a\"\\/\n\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_FALSE(json::parse("\"\x01\""));
    EXPECT_FALSE(json::parse("\"\xff\""));
    EXPECT_FALSE(json::parse(R"("\ud83d")"));
}

TEST(JsonParse, ByteArraysAreHeldCompactlyAndReadLikeAnyArray) {
    struct Case {
        const char* text;
        bool compact;
        const char* bytes;  // to_bytes: the numbers, or the error
    } cases[] = {
        {"[0,1,255]", true, "0 1 255"},
        {" [ 7 ,\n 8\t] ", true, "7 8"},
        {"[42]", true, "42"},
        {"[]", false, ""},
        {"[1,256]", false, "invalid value: integer `256`, expected u8"},
        {"[1,-1]", false, "invalid value: integer `-1`, expected u8"},
        {"[1,2.0]", false, "invalid type: floating point `2.0`, expected u8"},
        {"[1,1e1]", false, "invalid type: floating point `10.0`, expected u8"},
        {"[1,\"a\"]", false, "invalid type: string \"a\", expected u8"},
        {"[1,[2]]", false, "invalid type: sequence, expected u8"},
        {"[1,0001]", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = json::parse(c.text);
        if (!c.bytes) {
            EXPECT_FALSE(v);
            continue;
        }
        ASSERT_TRUE(v) << v.error();
        EXPECT_EQ(v->items.compact() != nullptr, c.compact);
        auto b = json::to_bytes(*v);
        std::string got;
        if (b)
            for (auto x : *b) got += (got.empty() ? "" : " ") + std::to_string(x);
        EXPECT_EQ(b ? got : b.error(), c.bytes);
    }

    // Elements seen one by one are the nodes any array would hold.
    const auto v = *json::parse("[3,0,200]");
    const auto nodes = json::Value::array(
        {json::Value::from_uint(3), json::Value::from_uint(0), json::Value::from_uint(200)});
    EXPECT_EQ(v, nodes);
    EXPECT_EQ(nodes, v);
    ASSERT_EQ(v.items.size(), 3u);
    EXPECT_EQ(v.items[2].kind, json::Kind::UInt);
    EXPECT_EQ(v.items[2].text, "200");
    EXPECT_EQ(json::to_compact(v), "[3,0,200]");
    EXPECT_EQ(json::to_pretty(v), json::to_pretty(nodes));
    json::Value copy = v;
    copy.items.push_back(json::Value::from_string("x"));
    EXPECT_EQ(json::to_compact(copy), R"([3,0,200,"x"])");
    EXPECT_EQ(json::to_compact(v), "[3,0,200]");
}

TEST(JsonParse, ByteArrayErrorsMatchTheGeneralReader) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[1,2,]", "trailing comma at line 1 column 6"},
        {"[1 ,\n ]", "trailing comma at line 2 column 2"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1,2 ", "EOF while parsing a list at line 1 column 5"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,2x]", "expected `,` or `]` at line 1 column 5"},
        {"[1,01]", "invalid number at line 1 column 5"},
        {"[1,2.]", "invalid number at line 1 column 6"},
        {"[1,2e]", "invalid number at line 1 column 6"},
        {"[1,-]", "invalid number at line 1 column 5"},
        {"[1,]]", "trailing comma at line 1 column 4"},
        {"[1,2]x", "trailing characters at line 1 column 6"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"[1,tru]", "expected ident at line 1 column 7"},
    };
    for (const auto& c : cases) {
        auto r = json::parse(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(JsonRead, DescriptionsOfTheValueMet) {
    struct Case {
        const char* text;
        const char* described;
    } cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"-1", "integer `-1`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.0", "floating point `1.0`"},
        {"1e2", "floating point `100.0`"},
        {"0.1", "floating point `0.1`"},
        {"\"a\\\"b\\n\"", "string \"a\\\"b\\n\""},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(json::describe(*v), c.described) << c.text;
    }
}

TEST(JsonRead, IntegerRanges) {
    auto p = [](const char* t) { return *json::parse(t); };
    EXPECT_EQ(json::to_u16(p("70000")).error(), "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(json::to_u16(p("-1")).error(), "invalid value: integer `-1`, expected u16");
    EXPECT_EQ(json::to_u32(p("5.0")).error(), "invalid type: floating point `5.0`, expected u32");
    EXPECT_EQ(json::to_i32(p("2147483648")).error(),
              "invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(*json::to_i64(p("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(json::to_bytes(p("[1,256]")).error(), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(json::to_bytes(p("\"x\"")).error(), "invalid type: string \"x\", expected a sequence");
    EXPECT_EQ(*json::to_f32(p("14")), 14.0f);
}

namespace {
struct Pair {
    std::string a;
    std::optional<std::string> b;
};
constexpr std::string_view kPairFields[] = {"a", "b"};
const json::RecordShape kPair{"Pair", kPairFields, 1};

Result<Pair> read_pair(const json::Value& v) {
    Pair p;
    auto s = json::read_record(
        v, kPair,
        [&](std::size_t i, const json::Value& f) -> Status {
            if (i == 0) {
                auto r = json::to_string(f);
                if (!r) return fail(r.error());
                p.a = *r;
            } else {
                auto r = json::to_optional<std::string>(f, json::to_string);
                if (!r) return fail(r.error());
                p.b = *r;
            }
            return {};
        },
        [&](const std::vector<bool>& seen) {
            constexpr std::size_t req[] = {0};
            return json::require_fields(kPair, seen, req);
        });
    if (!s) return fail(s.error());
    return p;
}
}  // namespace

TEST(JsonRead, RecordForms) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads
    } cases[] = {
        {R"({"a":"x","b":null,"z":[1]})", nullptr},
        {R"(["x"])", nullptr},
        {R"(["x","y"])", nullptr},
        {R"({"b":"y"})", "missing field `a`"},
        {R"({"a":"x","a":"y"})", "duplicate field `a`"},
        {R"([])", "invalid length 0, expected struct Pair with 2 elements"},
        {R"(["x","y","z"])", "invalid length 3, expected fewer elements in array"},
        {R"([1,"y","z"])", "invalid type: integer `1`, expected a string"},
        {R"(5)", "invalid type: integer `5`, expected struct Pair"},
    };
    for (const auto& c : cases) {
        auto r = read_pair(*json::parse(c.text));
        if (c.error) {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        } else {
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        }
    }
}

TEST(JsonWrite, CompactAndPretty) {
    json::Writer w;
    w.begin_object().key("s").str("q\"\\\x01\t").key("f").f32(14.0f).key("g").f32(0.45f);
    w.key("h").f32(1.2f).key("n").f32(NAN).key("l").begin_array().end_array().end_object();
    EXPECT_EQ(w.text(), R"({"s":"q\"\\\u0001\t","f":14.0,"g":0.45,"h":1.2,"n":null,"l":[]})");
    EXPECT_EQ(json::pretty(w.text()),
              "{\n  \"s\": \"q\\\"\\\\\\u0001\\t\",\n  \"f\": 14.0,\n  \"g\": 0.45,\n"
              "  \"h\": 1.2,\n  \"n\": null,\n  \"l\": []\n}");
}
