/*
 * Tests the config model from JSON text to AppConfig and back. read_text parses with json::parse
 * and hands the value to read_app_config, and outcome then runs validate_config, so one expected
 * string per case covers both type errors from reading and range errors from validation. Further
 * tests pin the defaults, the two accepted profile shapes, the exact compact writer output, and a
 * round trip through the json::Value form built by config_value.
 */
#include "config/model.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "json/parse.hpp"

namespace ulvaro::config {
namespace {

// A parse failure gets a "parse: " prefix, which keeps it apart from read errors; every input in
// the table below is well-formed JSON, so none of them reaches it.
Result<AppConfig> read_text(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return fail("parse: " + v.error());
    return read_app_config(*v);
}

// The outcome of reading and then validating, as one text ("ok" on success).
std::string outcome(std::string_view text) {
    // A read error is returned as is, and validation is skipped.
    auto c = read_text(text);
    if (!c) return c.error();
    auto s = validate_config(*c);
    return s ? "ok" : s.error();
}

TEST(ConfigModel, ReadingAndValidationCases) {
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {"{}", "ok"},
        {R"({"fontSize":20})", "ok"},
        {R"({"fontSize":true})", "invalid type: boolean `true`, expected f32"},
        {R"({"scrollback":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"scrollback":99})", "scrollback must be between 100 and 1000000"},
        {R"({"scrollback":5.0})", "invalid type: floating point `5.0`, expected u64"},
        {R"({"configVersion":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"configVersion":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"configVersion":2})", "unsupported config version 2; expected 1"},
        {R"({"theme":null})", "invalid type: null, expected a string"},
        {R"({"theme":"Dark"})", "theme must be dark, light, or system"},
        {R"({"cursorStyle":"Bar"})", "cursorStyle must be block, bar, or underline"},
        {R"({"lineHeight":3.01})", "lineHeight must be between 1 and 3"},
        {R"({"fontSize":72,"quakeHeight":0.2})", "ok"},
        {R"({"fontSize":72.5})", "fontSize must be between 6 and 72"},
        {R"({"quakeHeight":0.19})", "quakeHeight must be between 0.2 and 1"},
        {R"({"quakeHeight":1})", "ok"},
        {R"({"fontsize":"x","FontSize":true})", "ok"},  // keys are case-sensitive
        {R"({"theme":5,"fontSize":true})", "invalid type: boolean `true`, expected f32"},
        {R"({"theme":"x","fontSize":1})", "fontSize must be between 6 and 72"},  // check order
        {R"({"fontSize":true,"fontSize":14})", "ok"},                            // last wins
        {R"({"unknown":{"deep":[1,2]}})", "ok"},
        {R"({"profiles":{}})", "invalid type: map, expected a sequence"},
        {R"({"profiles":[{"command":"x"}]})", "missing field `name`"},
        {R"({"profiles":[{"name":"x"}]})", "missing field `command`"},
        {R"({"profiles":[{"name":" ","command":"x"}]})", "profiles require a name and command"},
        {"{\"profiles\":[{\"name\":\"a\",\"command\":\"\xE2\x80\x83\"}]}",
         "profiles require a name and command"},  // an em space is white space too
        {R"({"profiles":[["a"]]})", "invalid length 1, expected struct Profile with 5 elements"},
        {R"({"profiles":[[]]})", "invalid length 0, expected struct Profile with 5 elements"},
        {R"({"profiles":[["a","b",[],null,null,1]]})",
         "invalid length 6, expected fewer elements in array"},
        {R"({"profiles":["a"]})", "invalid type: string \"a\", expected struct Profile"},
        {R"({"profiles":[{"name":"a","command":"b","args":"x"}]})",
         "invalid type: string \"x\", expected a sequence"},
        {R"({"profiles":[{"name":"a","command":"b","args":[1]}]})",
         "invalid type: integer `1`, expected a string"},
        {R"({"profiles":[{"name":"a","command":"b","blocksEnabled":"no"}]})",
         "invalid type: string \"no\", expected a boolean"},
        {R"({"historyExcludePatterns":[null]})", "invalid type: null, expected a string"},
    };
    // The input is streamed on failure so the failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.json), c.expected) << c.json;
}

// The defaults must pass validation on their own. The partial object then shows that only the
// given key changes, and that FONTSIZE, which differs only in case, is ignored.
TEST(ConfigModel, DefaultsAndPartialObjects) {
    auto d = default_app_config();
    EXPECT_EQ(d.configVersion, 1u);
    EXPECT_EQ(d.fontFamily, "Cascadia Mono, Cascadia Code, Consolas, monospace");
    ASSERT_EQ(d.historyExcludePatterns.size(), 1u);
    EXPECT_EQ(d.historyExcludePatterns[0], "(?i)(api.?key|token|password|passphrase|secret)=\\S+");
    EXPECT_TRUE(validate_config(d));

    auto c = read_text(R"({"fontSize":20,"FONTSIZE":30})");
    ASSERT_TRUE(c) << c.error();
    auto expected = d;
    expected.fontSize = 20.0f;
    EXPECT_EQ(*c, expected);
}

// NaN gets the ordinary out-of-range message, so it is treated like any value outside 6 to 72.
TEST(ConfigModel, ValidationRejectsNaN) {
    auto c = default_app_config();
    c.fontSize = std::nanf("");
    EXPECT_EQ(validate_config(c).error(), "fontSize must be between 6 and 72");
}

// A two-element array is read by position as name then command, with the other fields left empty.
// The object form accepts its fields in any order and ignores unknown keys such as x, while the
// writer emits the five fields in a fixed order.
TEST(ConfigModel, ProfileForms) {
    auto two = read_text(R"({"profiles":[["zsh","/bin/zsh"]]})");
    ASSERT_TRUE(two) << two.error();
    ASSERT_EQ(two->profiles.size(), 1u);
    EXPECT_EQ(two->profiles[0], (Profile{"zsh", "/bin/zsh", {}, std::nullopt, std::nullopt}));

    auto full = json::parse(
        R"({"blocksEnabled":false,"colorScheme":null,"args":["-l"],"command":"bash","name":"B","x":1})");
    ASSERT_TRUE(full);
    auto p = read_profile(*full);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, (Profile{"B", "bash", {"-l"}, std::nullopt, false}));
    EXPECT_EQ(
        write_profile_json(*p),
        R"({"name":"B","command":"bash","args":["-l"],"colorScheme":null,"blocksEnabled":false})");
    EXPECT_EQ(write_profiles_json({}), "[]");
}

TEST(ConfigModel, CompactWriting) {
    auto c = default_app_config();
    c.profiles.push_back({"q\"\\\x01", "cmd", {}, "nord", std::nullopt});
    EXPECT_EQ(
        write_app_config_json(c),
        R"({"configVersion":1,"theme":"dark","colorScheme":"one-dark",)"
        R"("fontFamily":"Cascadia Mono, Cascadia Code, Consolas, monospace",)"
        R"("fontSize":14.0,"lineHeight":1.2,"scrollback":10000,"copyOnSelect":true,)"
        R"("cursorStyle":"block","cursorBlink":false,"restoreSession":true,)"
        R"("animationLevel":"balanced","quakeHeight":0.45,"quakeAutohide":true,)"
        R"("profiles":[{"name":"q\"\\\u0001","command":"cmd","args":[],)"
        R"("colorScheme":"nord","blocksEnabled":null}],)"
        R"("historyExcludePatterns":["(?i)(api.?key|token|password|passphrase|secret)=\\S+"]})");
    // A non-finite float cannot be a JSON number, so the writer puts null in its place.
    c.lineHeight = INFINITY;
    EXPECT_NE(write_app_config_json(c).find(R"("lineHeight":null)"), std::string::npos);
    EXPECT_EQ(respond_config(fail("boom")).error(), "boom");
}

// config_value keeps the writer's order for its 16 members, turns an absent colorScheme into null,
// and reads back to an equal config.
TEST(ConfigModel, DynamicValueRoundTrips) {
    auto c = default_app_config();
    c.profiles.push_back({"a", "b", {"c"}, std::nullopt, true});
    c.quakeHeight = 0.3f;
    json::Value v = config_value(c);
    ASSERT_EQ(v.members.size(), 16u);
    EXPECT_EQ(v.members[0].first, "configVersion");
    EXPECT_EQ(v.members[15].first, "historyExcludePatterns");
    EXPECT_TRUE(v.find("profiles")->items[0].find("colorScheme")->is_null());
    auto back = read_app_config(v);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c);

    // NaN becomes null in the dynamic form as well.
    c.fontSize = NAN;
    EXPECT_TRUE(config_value(c).find("fontSize")->is_null());
}

}  // namespace
}  // namespace ulvaro::config
