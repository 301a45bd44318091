#include "config/themes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "json/parse.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::config {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const char* const kDraculaFile =
    "background = \"#282a36\"\r\n"
    "foreground = \"#f8f8f2\"\r\n"
    "cursor = \"#f8f8f2\"\r\n"
    "selection = \"#44475a\"\r\n"
    "ansi = [\r\n"
    "    \"#21222c\", \"#ff5555\", \"#50fa7b\", \"#f1fa8c\",\r\n"
    "    \"#bd93f9\", \"#ff79c6\", \"#8be9fd\", \"#f8f8f2\",\r\n"
    "    \"#6272a4\", \"#ff6e6e\", \"#69ff94\", \"#ffffa5\",\r\n"
    "    \"#d6acff\", \"#ff92df\", \"#a4ffff\", \"#ffffff\",\r\n"
    "]\r\n";

ThemeScheme sample_theme() {
    ThemeScheme t{"#000000", "#FFFFFF", "#aBcDeF", "#123456", {}};
    for (int i = 0; i < 16; ++i)
        t.ansi[static_cast<std::size_t>(i)] = "#0000" + std::to_string(10 + i);
    return t;
}

TEST(Themes, BuiltinFiles) {
    const auto& b = builtin_themes();
    ASSERT_EQ(b.size(), 17u);
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].text.size(), 300u) << b[i].name;
        if (i) {
            EXPECT_LT(b[i - 1].name, b[i].name);
        }
        auto t = read_theme_toml(b[i].text);
        ASSERT_TRUE(t) << b[i].name << ": " << t.error();
        EXPECT_TRUE(check_theme_color(*t));
    }
    EXPECT_EQ(b.front().name, "ayu-dark");
    EXPECT_EQ(b.back().name, "tomorrow-night");
    EXPECT_EQ(b[5].name, "dracula");
    EXPECT_EQ(b[5].text, kDraculaFile);
}

TEST(Themes, ListWritesMissingBuiltinsAndKeepsEdits) {
    TempDir home;
    auto dir = home / "themes";
    auto names = themes_list(dir);
    ASSERT_TRUE(names) << names.error();
    std::vector<std::string> expected;
    for (const auto& b : builtin_themes()) expected.emplace_back(b.name);
    EXPECT_EQ(*names, expected);
    EXPECT_EQ(read_file(dir / "dracula.toml"), kDraculaFile);

    write_file(dir / "nord.toml", "edited by hand");
    // Left empty or cut by an earlier failed write: written again.
    write_file(dir / "dracula.toml", "");
    write_file(dir / "ayu-dark.toml", builtin_themes()[0].text.substr(0, 100));
    fs::remove(dir / "monokai.toml");
    for (const char* f : {"my.theme.toml", "UPPER.TOML", ".toml", "x.toml.bak", "A.toml", "z.toml"})
        write_file(dir / f, "");
    fs::create_directory(dir / "folder.toml");
    names = themes_list(dir);
    ASSERT_TRUE(names);
    EXPECT_EQ(read_file(dir / "nord.toml"), "edited by hand");
    EXPECT_EQ(read_file(dir / "dracula.toml"), kDraculaFile);
    EXPECT_EQ(read_file(dir / "ayu-dark.toml"), builtin_themes()[0].text);
    EXPECT_EQ(read_file(dir / "monokai.toml"), builtin_themes()[10].text);
    expected.insert(expected.begin(), "A");
    expected.push_back("z");
    expected.insert(std::find(expected.begin(), expected.end(), "monokai") + 1, "my.theme");
    expected.insert(std::find(expected.begin(), expected.end(), "dracula") + 1,
                    "folder");  // whether it is a file is not examined
    EXPECT_EQ(*names, expected);
}

TEST(Themes, SaveAndLoad) {
    TempDir home;
    auto dir = home / "themes";
    auto t = sample_theme();
    ASSERT_TRUE(theme_save(dir, "mine", t));
    std::string text = read_file(dir / "mine.toml");
    EXPECT_EQ(text.substr(0, 24), "background = \"#000000\"\nf");
    EXPECT_NE(text.find("ansi = [\n    \"#000010\",\n    \"#000011\",\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 17), "    \"#000025\",\n]\n");
    auto loaded = theme_load(dir, "mine");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, t);  // case kept as stored
    EXPECT_EQ(write_theme_json(*loaded).substr(0, 71),
              R"({"background":"#000000","foreground":"#FFFFFF","cursor":"#aBcDeF","sele)");

    // A built-in replaced by a save stays replaced.
    auto dracula = theme_load(dir, "dracula");
    ASSERT_TRUE(dracula) << dracula.error();
    ASSERT_TRUE(theme_save(dir, "dracula", *dracula));
    ASSERT_TRUE(themes_list(dir));
    EXPECT_EQ(read_file(dir / "dracula.toml"), theme_to_toml(*dracula));
    auto again = theme_load(dir, "dracula");
    ASSERT_TRUE(again);
    EXPECT_EQ(write_theme_json(*again), write_theme_json(*dracula));
}

TEST(Themes, NameRules) {
    TempDir home;
    auto dir = home / "themes";
    auto t = sample_theme();
    for (const char* name : {"a/b", "a\\b", "C:x"}) {
        EXPECT_EQ(theme_load(dir, name).error(), "theme name cannot contain path separators");
        EXPECT_EQ(theme_save(dir, name, t).error(), "theme name is invalid");
    }
    for (const char* name : {"", "   ", "\xE2\x80\x83"})
        EXPECT_EQ(theme_save(dir, name, t).error(), "theme name is invalid");
    ASSERT_TRUE(themes_list(dir));
    EXPECT_EQ(theme_load(dir, "").error(), "No such file or directory (os error 2)");
    write_file(dir / ".toml", read_file(dir / "nord.toml"));
    EXPECT_TRUE(theme_load(dir, ""));
    EXPECT_EQ(theme_load(dir, std::string("nord\0x", 6)).error(), "Invalid argument (os error 22)");
    ASSERT_TRUE(theme_save(dir, " padded ", t));  // saved under the untrimmed name
    EXPECT_TRUE(fs::exists(dir / " padded .toml"));
}

// A saved name makes one plain file in the themes folder, listed again by its name.
TEST(Themes, SavedNamesArePlainFileNames) {
    struct Case {
        std::string name;
        const char* expected;  // "ok" when saved
    } cases[] = {
        {"my.theme", "ok"},
        {"solarized-dark-custom-", "ok"},
        {"windows-terminal-import", "ok"},
        {"Dämmerung 2", "ok"},
        {"trailing.", "ok"},
        {std::string(128, 'a'), "ok"},
        {std::string(129, 'a'), "theme name is invalid: it is longer than 128 bytes"},
        {"..", "theme name is invalid: it cannot start with a dot"},
        {".", "theme name is invalid: it cannot start with a dot"},
        {".hidden", "theme name is invalid: it cannot start with a dot"},
        {"theme\n", "theme name is invalid: it cannot hold control characters"},
        {"tab\there", "theme name is invalid: it cannot hold control characters"},
        {std::string("nul\0x", 5), "theme name is invalid: it cannot hold control characters"},
        {"del\x7f", "theme name is invalid: it cannot hold control characters"},
        {"next\xC2\x85line", "theme name is invalid: it cannot hold control characters"},
        {"\xff", "theme name is invalid: it is not UTF-8 text"},
        {"../up", "theme name is invalid"},
        {"", "theme name is invalid"},
    };
    TempDir home;
    auto dir = home / "themes";
    std::vector<std::string> expected;
    for (const auto& b : builtin_themes()) {
        expected.emplace_back(b.name);
        EXPECT_TRUE(theme_save(dir, std::string(b.name), sample_theme())) << b.name;
    }
    for (const auto& c : cases) {
        auto saved = theme_save(dir, c.name, sample_theme());
        EXPECT_EQ(saved ? std::string("ok") : saved.error(), c.expected) << c.name;
        if (saved) expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*themes_list(dir), expected) << "a refused name left a file behind";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
              static_cast<long>(expected.size()));
}

TEST(Themes, ColorCheck) {
    for (const char* bad : {"#00000G", "#0000000", "000000", "#00000", "#00 000"}) {
        auto t = sample_theme();
        t.ansi[15] = bad;
        EXPECT_EQ(check_theme_color(t).error(), "theme colors must use #RRGGBB") << bad;
        t = sample_theme();
        t.cursor = bad;
        EXPECT_EQ(check_theme_color(t).error(), "theme colors must use #RRGGBB") << bad;
    }
    TempDir home;
    auto dir = home / "themes";
    auto t = sample_theme();
    t.selection = "#GGGGGG";
    EXPECT_EQ(theme_save(dir, "bad", t).error(), "theme colors must use #RRGGBB");
    EXPECT_FALSE(fs::exists(dir / "bad.toml"));
    write_file(dir / "bad.toml", theme_to_toml(t));
    EXPECT_EQ(theme_load(dir, "bad").error(), "theme colors must use #RRGGBB");
    auto names = themes_list(dir);
    ASSERT_TRUE(names);
    EXPECT_NE(std::find(names->begin(), names->end(), "bad"), names->end());
}

std::string ansi_json(int n, const char* extra = "") {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + "\"#000000\"";
    return s + extra + "]";
}

TEST(Themes, JsonReadingCases) {
    const std::string a16 = ansi_json(16);
    struct Case {
        std::string json;
        std::string expected;
    } cases[] = {
        {R"({"background":"#000000","foreground":"#000000","cursor":"#000000","selection":"#000000","ansi":)" +
             a16 + "}",
         "ok"},
        {R"(["#000000","#000000","#000000","#000000",)" + a16 + "]", "ok"},
        {R"({"ansi":)" + ansi_json(15) + "}", "invalid length 15, expected an array of length 16"},
        {R"({"ansi":)" + ansi_json(17) + "}",
         "invalid length 17, expected fewer elements in array"},
        {R"({"ansi":)" + ansi_json(3, ",1") + "}", "invalid type: integer `1`, expected a string"},
        {R"({"ansi":{}})", "invalid type: map, expected an array of length 16"},
        {R"({"ansi":)" + a16 + "}", "missing field `background`"},
        {R"({"background":5,"ansi":[]})", "invalid length 0, expected an array of length 16"},
        {R"({"background":5})", "invalid type: integer `5`, expected a string"},
        {R"({"background":"#000000","foreground":"#000000","cursor":"#000000","ansi":)" + a16 + "}",
         "missing field `selection`"},
        {R"(["#000000"])", "invalid length 1, expected struct ThemeScheme with 5 elements"},
        {R"(["#000000","#000000","#000000","#000000",)" + a16 + ",1]",
         "invalid length 6, expected fewer elements in array"},
        {"\"x\"", "invalid type: string \"x\", expected struct ThemeScheme"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.json);
        ASSERT_TRUE(v) << c.json;
        auto r = read_theme_json(*v);
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected) << c.json;
    }
}

TEST(Themes, TomlReadingCases) {
    const std::string colors =
        "background = \"#000000\"\nforeground = \"#000000\"\ncursor = \"#000000\"\n"
        "selection = \"#000000\"\n";
    std::string a16 = "ansi = " + ansi_json(16) + "\n";
    struct Case {
        std::string toml;
        std::string expected;
    } cases[] = {
        {colors + a16, "ok"},
        {"# comment\n[other]\nx = 1\n",
         "TOML parse error at line 1, column 1\n  |\n1 | # comment\n  | ^^^^^^^^^\n"
         "missing field `background`\n"},
        {colors + "extra = 1\n" + a16, "ok"},
        {colors,
         "TOML parse error at line 1, column 1\n  |\n1 | background = \"#000000\"\n"
         "  | ^^^^^^^^^^^^^^^^^^^^^^\nmissing field `ansi`\n"},
        {"",
         "TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\nmissing field `background`\n"},
        {"background = 5\n",
         "TOML parse error at line 1, column 14\n  |\n1 | background = 5\n  |              ^\n"
         "invalid type: integer `5`, expected a string\n"},
        {"cursor = 1.0e0\n",
         "TOML parse error at line 1, column 10\n  |\n1 | cursor = 1.0e0\n  |          ^^^^^\n"
         "invalid type: floating point `1.0`, expected a string\n"},
        {"selection = [true]\n",
         "TOML parse error at line 1, column 13\n  |\n1 | selection = [true]\n"
         "  |             ^^^^^^\ninvalid type: sequence, expected a string\n"},
        {"foreground = { a = 1 }\n",
         "TOML parse error at line 1, column 14\n  |\n1 | foreground = { a = 1 }\n"
         "  |              ^^^^^^^^^\ninvalid type: map, expected a string\n"},
        {"ansi = [\"#000000\", 7]\n",
         "TOML parse error at line 1, column 20\n  |\n1 | ansi = [\"#000000\", 7]\n"
         "  |                    ^\ninvalid type: integer `7`, expected a string\n"},
        {"ansi = [\n  \"#000000\",\n]\n",
         "TOML parse error at line 1, column 8\n  |\n1 | ansi = [\n  |        ^\n"
         "invalid length 1, expected an array of length 16\n"},
        {"ansi = \"x\"\n",
         "TOML parse error at line 1, column 8\n  |\n1 | ansi = \"x\"\n  |        ^^^\n"
         "invalid type: string \"x\", expected an array of length 16\n"},
    };
    for (const auto& c : cases) {
        auto r = read_theme_toml(c.toml);
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected) << c.toml;
    }
    // 17 colours: the array's length.
    auto r = read_theme_toml(colors + "ansi = " + ansi_json(17) + "\n");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("\ninvalid length 17, expected fewer elements in array\n"),
              std::string::npos)
        << r.error();
}

TEST(Themes, DeepNestingIsRefusedBeforeParsing) {
    auto ends_with_reason = [](const Result<ThemeScheme>& r, const std::string& reason) {
        return !r && r.error().ends_with("\n" + reason + "\n");
    };
    auto deep = read_theme_toml("ansi = " + std::string(100000, '['));
    EXPECT_TRUE(ends_with_reason(deep, "recursion limit exceeded")) << deep.error().substr(0, 80);
    EXPECT_EQ(deep.error().substr(0, 38), "TOML parse error at line 1, column 136");
    EXPECT_TRUE(ends_with_reason(read_theme_toml("a = " + std::string(129, '{') + "}"),
                                 "recursion limit exceeded"));
    // 128 levels, and brackets inside strings and comments, are fine.
    std::string b(300, '[');
    std::string ok = "a = " + std::string(128, '[') + std::string(128, ']') + "\nb = \"" + b +
                     "\\\"\"\nc = '" + b + "'\nd = \"\"\"\n" + b + "\"\"\"\n# " + b + "\ne = '''" +
                     b + "'''\n";
    auto r = read_theme_toml(ok);
    EXPECT_TRUE(ends_with_reason(r, "missing field `background`")) << r.error();
}

TEST(Themes, TomlSyntaxFaultsAreLocated) {
    // Exact reasons are the parser's own; the located form is ours.
    struct Case {
        const char* toml;
        const char* head;
    } cases[] = {
        {"background = \"#000000\"\nbackground = \"#111111\"\n",
         "TOML parse error at line 2, column 14\n  |\n2 | background = \"#111111\"\n  |"},
        {"a = \"x\" b\n",
         "TOML parse error at line 1, column 9\n  |\n1 | a = \"x\" b\n  |         ^\n"},
        {"x = [\n", "TOML parse error at line "},
        {"\"\xC3\xA9\" = @\n", "TOML parse error at line 1, column 7\n  |\n"},
    };
    for (const auto& c : cases) {
        auto r = read_theme_toml(c.toml);
        ASSERT_FALSE(r) << c.toml;
        EXPECT_EQ(r.error().substr(0, std::string(c.head).size()), c.head) << r.error();
        EXPECT_EQ(r.error().back(), '\n');
        EXPECT_GE(std::count(r.error().begin(), r.error().end(), '\n'), 5) << r.error();
    }
}

}  // namespace
}  // namespace ulvaro::config
