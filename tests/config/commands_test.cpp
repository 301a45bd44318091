/*
 * Drives the config commands through dispatch_command with XDG_DATA_HOME pointed at a fresh
 * temporary folder per test, so each command reads and writes its files there. The ConfigCommands
 * fixture's call parses the argument text, attaches its AppHandle and unwraps the dispatch result.
 * An unregistered name becomes a failing expectation plus a failed reply. The tests cover the
 * config round trip, font-name questions and their bounds, themes and the profile list; one test
 * reads the front-end source to check that its limits match the back end's.
 */
#include "config/commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <utility>

#include "commands/dispatch.hpp"
#include "config/model.hpp"
#include "json/parse.hpp"
#include "platform/shells.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::config {
namespace {

namespace fs = std::filesystem;

// Commands find their files below $XDG_DATA_HOME/Ulvaro.
class ConfigCommands : public testing::Test {
protected:
    // The last argument 1 makes setenv overwrite any inherited value, so the commands use this
    // test's folder; the variable stays set for the rest of the process.
    void SetUp() override { ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1); }
    fs::path data() const { return home_ / "Ulvaro"; }

    cmd::Reply call(const std::string& name, std::string_view args = "{}") {
        cmd::Call c;
        c.name = name;
        auto body = json::parse(args);
        EXPECT_TRUE(body) << body.error();
        // Argument text that does not parse falls back to an empty object after recording a
        // failure, so the command still runs on a well-formed body.
        c.body = body ? *body : json::Value::object();
        c.app = &app_;
        auto r = cmd::dispatch_command(c);
        EXPECT_TRUE(r.has_value()) << name << " is not registered";
        // A missing command yields a failed Reply, so callers can go on comparing without a second
        // check.
        return r ? *r : cmd::Reply(fail("not registered"));
    }

private:
    test::TempDir home_;
    cmd::AppHandle app_;
};

TEST_F(ConfigCommands, ConfigRoundTrip) {
    auto r = call("get_config");
    ASSERT_TRUE(r) << r.error();
    // The first get_config on an empty folder answers with the default config and creates
    // config.json.
    EXPECT_EQ(*r, write_app_config_json(default_app_config()));
    EXPECT_TRUE(fs::exists(data() / "config.json"));

    r = call("set_config", R"({"partial":{"fontSize":16}})");
    ASSERT_TRUE(r) << r.error();
    // The stored font size comes back as a floating-point number, so 16 reads as 16.0.
    EXPECT_NE(r->find(R"("fontSize":16.0,)"), std::string::npos);

    EXPECT_EQ(call("set_config").error(),
              "invalid args `partial` for command `set_config`: command set_config missing "
              "required key partial");
    // These are two separate refusals. A missing partial fails during argument reading, with the
    // standard prefix. A non-object partial passes as a value and is then refused by the command
    // itself, with its own text.
    EXPECT_EQ(call("set_config", R"({"partial":5})").error(), "config update must be an object");
}

TEST_F(ConfigCommands, FontsUnknown) {
    auto r = call("fonts_unknown", R"({"families":["Ulvaro Nowhere Sans"]})");
    ASSERT_TRUE(r) << r.error();
    // A family that is not installed comes back in the answer's list; a string instead of a list
    // and a missing key are both refused.
    EXPECT_EQ(*r, R"(["Ulvaro Nowhere Sans"])");
    EXPECT_FALSE(call("fonts_unknown", R"({"families":"Ulvaro Nowhere Sans"})"));
    EXPECT_FALSE(call("fonts_unknown"));
    // An installed family, as a string.
    r = call("fonts_system_ui");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->size() > 2 && r->front() == '"' && r->back() == '"') << *r;
}

TEST_F(ConfigCommands, FontsUnknownIsBounded) {
    // {"families":[...]} of `count` names, each `each` followed by its number.
    auto question = [](std::size_t count, const std::string& each) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i)
            list += (i ? ",\"" : "\"") + each + (count > 1 ? std::to_string(i) : "") + "\"";
        return R"({"families":[)" + list + "]}";
    };
    const std::string refused = "invalid args `families` for command `fonts_unknown`: ";
    // Both bounds are tested at the limit, one past it and, for the count, far past it (100000
    // names); the message reports the actual count or byte length.
    struct Case {
        std::string args;
        std::string expected;  // "ok" when answered
    } cases[] = {
        {question(kMaxFontQuestionNames, "Ulvaro Nowhere "), "ok"},
        {question(kMaxFontQuestionNames + 1, "Ulvaro Nowhere "),
         refused + "at most 256 family names may be asked about at once, not 257"},
        {question(100000, "x"),
         refused + "at most 256 family names may be asked about at once, not 100000"},
        {question(1, std::string(kMaxFontNameBytes, 'n')), "ok"},
        {question(1, std::string(kMaxFontNameBytes + 1, 'n')),
         refused + "a family name may be at most 256 bytes long, not 257"},
    };
    for (const auto& c : cases) {
        auto r = call("fonts_unknown", c.args);
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected) << c.args.substr(0, 60);
    }
}

// The page asks within the bounds the command holds it to.
TEST(FontQuestionBounds, PageAndBackEndAgree) {
    // ULVARO_SOURCE_DIR locates the source tree, so this test needs the front-end file to be
    // present there.
    const std::string page =
        test::read_file(fs::path(ULVARO_SOURCE_DIR) / "frontend/src/config/fontNames.ts");
    for (auto [key, value] : {std::pair{"MAX_FONT_QUESTION_NAMES", kMaxFontQuestionNames},
                              std::pair{"MAX_FONT_NAME_BYTES", kMaxFontNameBytes}}) {
        std::smatch m;
        // Each constant must appear exactly as "export const NAME = digits;" with digits equal to
        // the C++ value, so reformatting that line in the page breaks this test.
        ASSERT_TRUE(std::regex_search(
            page, m, std::regex(std::string("export const ") + key + " = (\\d+);")))
            << key << " is not in fontNames.ts";
        EXPECT_EQ(m[1].str(), std::to_string(value)) << key;
    }
}

TEST_F(ConfigCommands, Themes) {
    auto r = call("themes_list");
    ASSERT_TRUE(r) << r.error();
    // Only the first two entries and the last one are compared, so themes can be added in between
    // without changing this check.
    EXPECT_EQ(r->substr(0, 26), R"(["ayu-dark","ayu-mirage",")");
    EXPECT_TRUE(r->ends_with(R"(,"tomorrow-night"])")) << *r;

    r = call("theme_load", R"({"name":"nord"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, R"({"background":"#2e3440","foreground":"#d8dee9","cursor":"#d8dee9",)"
                  R"("selection":"#434c5e","ansi":["#3b4252","#bf616a","#a3be8c","#ebcb8b",)"
                  R"("#81a1c1","#b48ead","#88c0d0","#e5e9f0","#4c566a","#bf616a","#a3be8c",)"
                  R"("#ebcb8b","#81a1c1","#b48ead","#8fbcbb","#eceff4"]})");

    // The loaded theme's JSON is saved under a new name and loaded back byte for byte, showing
    // that save and load agree on the format.
    std::string theme = *r;
    r = call("theme_save", R"({"name":"copy","theme":)" + theme + "}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(*call("theme_load", R"({"name":"copy"})"), theme);

    std::string fifteen = theme;
    // Removing the last ansi colour with its leading comma (10 characters) leaves 15 entries, so
    // the length check fires.
    fifteen.replace(fifteen.find(R"(,"#eceff4")"), 10, "");
    EXPECT_EQ(call("theme_save", R"({"name":"x","theme":)" + fifteen + "}").error(),
              "invalid args `theme` for command `theme_save`: invalid length 15, expected an "
              "array of length 16");
    EXPECT_EQ(call("theme_save", R"({"theme":5})").error(),
              "invalid args `name` for command `theme_save`: command theme_save missing "
              "required key name");
    // A name containing a slash is refused with its own message.
    EXPECT_EQ(call("theme_load", R"({"name":"a/b"})").error(),
              "theme name cannot contain path separators");
}

TEST_F(ConfigCommands, Profiles) {
    auto r = call("get_profiles");
    ASSERT_TRUE(r) << r.error();
    // The login shell first, named by its program.
    auto shell = platform::login_shell();
    EXPECT_TRUE(r->starts_with(R"([{"name":")" + shell.filename().string() + R"(","command":")" +
                               shell.string() + R"(","args":[],)"))
        << *r;
}

}  // namespace
}  // namespace ulvaro::config
