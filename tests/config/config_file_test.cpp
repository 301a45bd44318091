/*
 * Exercises the settings store below a data folder. It covers first-run creation of config.json
 * and the theme files, reading and migration rules, and shallow merging by set_config with a .bak
 * copy of the replaced file. It also covers recovery from a damaged file, size limits on saves,
 * failed saves, concurrent callers, the watcher that announces changes, and refusal of files that
 * are not regular. Every test works in its own TempDir and compares file bytes exactly, mostly
 * against kDefaultFile. A recovery leaves one message in the process-wide notices queue, so tests
 * that count notices first drain it with notices::take.
 */
#include "config/config_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "config/themes.hpp"
#include "core/notices.hpp"
#include "core/panic.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "support/bounded.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::config {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The exact bytes written on first run: two-space indentation, keys in a fixed order, floats with
// a decimal point and no trailing newline. Many tests compare the file against it to show that
// nothing was written.
const char* const kDefaultFile =
    "{\n"
    "  \"configVersion\": 1,\n"
    "  \"theme\": \"dark\",\n"
    "  \"colorScheme\": \"one-dark\",\n"
    "  \"fontFamily\": \"Cascadia Mono, Cascadia Code, Consolas, monospace\",\n"
    "  \"fontSize\": 14.0,\n"
    "  \"lineHeight\": 1.2,\n"
    "  \"scrollback\": 10000,\n"
    "  \"copyOnSelect\": true,\n"
    "  \"cursorStyle\": \"block\",\n"
    "  \"cursorBlink\": false,\n"
    "  \"restoreSession\": true,\n"
    "  \"animationLevel\": \"balanced\",\n"
    "  \"quakeHeight\": 0.45,\n"
    "  \"quakeAutohide\": true,\n"
    "  \"profiles\": [],\n"
    "  \"historyExcludePatterns\": [\n"
    "    \"(?i)(api.?key|token|password|passphrase|secret)=\\\\S+\"\n"
    "  ]\n"
    "}";

// When the text does not parse, returns an empty Value after recording a failure, so a bad literal
// fails the test without crashing it.
json::Value parse_ok(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : json::Value();
}

// get_config on a folder that does not exist creates it, writes the defaults without leaving a
// backup or temporary file, and writes one .toml file for each built-in theme.
TEST(ConfigFile, FirstRunWritesDefaultsAndThemes) {
    TempDir home;
    auto data = home / "Ulvaro";  // does not exist yet
    auto c = get_config(data);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(*c, default_app_config());
    EXPECT_EQ(read_file(data / "config.json"), kDefaultFile);
    EXPECT_FALSE(fs::exists(data / "config.json.bak"));
    EXPECT_FALSE(fs::exists(data / "config.json.tmp"));
    for (const auto& b : builtin_themes())
        EXPECT_TRUE(fs::is_regular_file(data / "themes" / (std::string(b.name) + ".toml")));
}

// Among these cases only the integer versions above 1 are refused. Versions 0, negative,
// fractional, string and null all load, and with a repeated key only the last value is taken, so 2
// followed by 0 loads. Parse errors report line and column, and range and type checks report their
// own text.
TEST(ConfigFile, ReadingAndMigrationCases) {
    struct Case {
        std::string text;
        const char* expected;  // "ok" when it loads
    } cases[] = {
        {R"({"configVersion": 2})", "config version 2 is newer than this application supports"},
        {R"({"configVersion": 18446744073709551615})",
         "config version 18446744073709551615 is newer than this application supports"},
        {R"({"configVersion": 0})", "ok"},
        {R"({"fontSize": 20})", "ok"},
        {R"({"configVersion": -3})", "ok"},
        {R"({"configVersion": 1.5})", "ok"},
        {R"({"configVersion": "2"})", "ok"},
        {R"({"configVersion": null})", "ok"},
        {R"({"configVersion": 2, "configVersion": 0})", "ok"},  // the last one counts
        {"[]", "config root must be an object"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"\xff{}", "stream did not contain valid UTF-8"},
        {R"({"scrollback": 50})", "scrollback must be between 100 and 1000000"},
        {R"({"theme": 1})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "config.json", c.text);
        auto r = read_config_file(dir / "config.json");
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected) << c.text;
        EXPECT_EQ(read_file(dir / "config.json"), c.text) << "never rewritten";
    }
}

// Unlike get_config, read_config_file does not create a missing file; it returns the system's
// error text with its number.
TEST(ConfigFile, MissingFileIsAnError) {
    TempDir dir;
    EXPECT_EQ(read_config_file(dir / "config.json").error(),
              "No such file or directory (os error 2)");
}

// Merging replaces top-level keys only, and unknown keys such as extra are not written to the
// file. The replaced file is kept as config.json.bak, and no temporary file is left afterwards.
TEST(ConfigFile, SetConfigMergesShallowlyAndKeepsBackup) {
    TempDir dir;
    ASSERT_TRUE(get_config(dir.path()));

    auto r = set_config(dir.path(), parse_ok(R"({"fontSize": 16, "extra": [1]})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->fontSize, 16.0f);
    std::string text = read_file(dir / "config.json");
    EXPECT_NE(text.find("\n  \"fontSize\": 16.0,\n"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(read_file(dir / "config.json.bak"), kDefaultFile);
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));

    // A given list replaces the whole list.
    r = set_config(dir.path(),
                   parse_ok(R"({"historyExcludePatterns": [], "profiles": [["a", "b"]]})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->historyExcludePatterns.empty());
    ASSERT_EQ(r->profiles.size(), 1u);
    // A profile given as a two-element array is stored as name and command, with empty args and
    // null for the two optional fields.
    EXPECT_NE(
        read_file(dir / "config.json")
            .find("  \"profiles\": [\n    {\n      \"name\": \"a\",\n      \"command\": \"b\",\n"
                  "      \"args\": [],\n      \"colorScheme\": null,\n"
                  "      \"blocksEnabled\": null\n    }\n  ],\n"
                  "  \"historyExcludePatterns\": []\n}"),
        std::string::npos);

    // An empty object rewrites the same content.
    std::string before = read_file(dir / "config.json");
    // Saving an empty update rewrites the same bytes, showing that the file text depends only on
    // the settings.
    ASSERT_TRUE(set_config(dir.path(), json::Value::object()));
    EXPECT_EQ(read_file(dir / "config.json"), before);
}

// All cases run on one folder, so each refusal must leave the default file untouched and create no
// backup. A configVersion of 1.0 is refused for being floating point, although reading a file
// accepted 1.5.
TEST(ConfigFile, SetConfigRefusalsLeaveTheFileAlone) {
    struct Case {
        const char* partial;
        const char* expected;
    } cases[] = {
        {"5", "config update must be an object"},
        {"[]", "config update must be an object"},
        {R"({"configVersion": 3})", "unsupported config version 3; expected 1"},
        {R"({"configVersion": 1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"theme": "Dark"})", "theme must be dark, light, or system"},
        {R"({"profiles": [{"name": "a"}]})", "missing field `command`"},
        {R"({"historyExcludePatterns": ["^ok$", "(unclosed"]})",
         R"(invalid history exclude pattern "(unclosed": missing ): (unclosed)"},
        {R"({"historyExcludePatterns": ["a{2,1}"]})",
         R"(invalid history exclude pattern "a{2,1}": invalid repetition size: {2,1})"},
    };
    TempDir dir;
    ASSERT_TRUE(get_config(dir.path()));
    for (const auto& c : cases) {
        auto r = set_config(dir.path(), parse_ok(c.partial));
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected) << c.partial;
        EXPECT_EQ(read_file(dir / "config.json"), kDefaultFile) << c.partial;
    }
    EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
}

// The files beside config.json whose names start with `prefix`.
std::vector<fs::path> files_named(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
    return found;
}

// The cases the page's check of an answer is held to as well
// (frontend/src/config/rules.test.ts): a change either is refused with this
// text and nothing on disk moves, or is stored.
TEST(ConfigFile, SharedRulesRefuseBeforeAnythingIsWritten) {
    // The cases come from a JSON table shared with the front end's tests; each holds a partial
    // update and either null for accepted or the exact refusal text.
    const json::Value table =
        parse_ok(read_file(fs::path(ULVARO_SOURCE_DIR) / "tests/config/config_rules.json"));
    const json::Value* cases = table.find("cases");
    ASSERT_TRUE(cases && cases->is_array() && !cases->items.empty());
    for (const json::Value& c : cases->items) {
        const json::Value* partial = c.find("partial");
        const json::Value* refused = c.find("refused");
        ASSERT_TRUE(partial && refused);
        // The partial is written back to JSON only to label failures.
        const std::string shown = json::Writer().value(*partial).take();
        TempDir dir;
        // A store with a backup, as after any earlier change.
        ASSERT_TRUE(get_config(dir.path()));
        // A first save of fontSize 16 leaves a backup behind, so the test can show that a refusal
        // changes neither file.
        ASSERT_TRUE(set_config(dir.path(), parse_ok(R"({"fontSize": 16})")));
        const std::string file = read_file(dir / "config.json");
        const std::string bak = read_file(dir / "config.json.bak");
        auto r = set_config(dir.path(), *partial);
        if (refused->is_null()) {
            EXPECT_TRUE(r) << shown << ": " << r.error();
            continue;
        }
        // On a refusal the reply text, both files and the folder listing must all be as before, so
        // no temporary or damaged copy is left either.
        EXPECT_EQ(r ? std::string("stored") : r.error(), refused->text) << shown;
        EXPECT_EQ(read_file(dir / "config.json"), file) << shown;
        EXPECT_EQ(read_file(dir / "config.json.bak"), bak) << shown;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"config.json", "config.json.bak", "themes"}))
            << shown;
        // The next start reads the same settings back.
        auto again = get_config(dir.path());
        ASSERT_TRUE(again) << shown << ": " << again.error();
        // The next load still finds fontSize 16, the value saved before the refusal.
        EXPECT_EQ(again->fontSize, 16.0f) << shown;
    }
}

// What an earlier build let through (an empty font family) is no
// configuration: the next start goes on from the last one saved before it.
TEST(ConfigFile, StoredEmptyFontFamilyGivesWayToTheLastValidSave) {
    // Builds a backup equal to the current file, then breaks only the font family in config.json.
    // The colour scheme kept from the backup then tells a recovery from the backup apart from a
    // fall back to defaults.
    TempDir dir;
    ASSERT_TRUE(get_config(dir.path()));
    ASSERT_TRUE(set_config(dir.path(), parse_ok(R"({"colorScheme": "nord"})")));
    auto last_valid = read_file(dir / "config.json");
    write_file(dir / "config.json.bak", last_valid);
    std::string broken = last_valid;
    const std::string family = "\"Cascadia Mono, Cascadia Code, Consolas, monospace\"";
    broken.replace(broken.find(family), family.size(), "\"\"");
    write_file(dir / "config.json", broken);
    auto c = get_config(dir.path());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->colorScheme, "nord");
    // The font family reads as the default one because the backup holds the default family.
    EXPECT_EQ(c->fontFamily, default_app_config().fontFamily);
    EXPECT_EQ(read_file(dir / "config.json"), last_valid);
    // Exactly one damaged copy exists, it holds the broken bytes, and one notice is queued.
    ASSERT_EQ(files_named(dir.path(), "config.json.damaged-").size(), 1u);
    EXPECT_EQ(read_file(files_named(dir.path(), "config.json.damaged-")[0]), broken);
    EXPECT_EQ(notices::take().size(), 1u);
}

TEST(ConfigFile, DamagedFileIsSetAsideAndTheAppGoesOn) {
    // The good backup differs from the defaults in font size and theme, so settings taken from it
    // can be told apart from the default settings.
    auto from_backup = default_app_config();
    from_backup.fontSize = 20;
    from_backup.theme = "light";
    const std::string backup = config_file_text(from_backup);
    // A brace, kReadLimit spaces and another brace make a file two bytes over the read limit.
    const std::string over_limit = "{" + std::string(platform::kReadLimit, ' ') + "}";
    struct Case {
        std::string text;
        std::optional<std::string> bak;  // none: no config.json.bak
        const char* reason;              // the reading's own text, as the user is told it
    } cases[] = {
        {"{\"fontSize\": ", std::nullopt, "EOF while parsing a value at line 1 column 13"},
        {"{\"fontSize\": ", backup, "EOF while parsing a value at line 1 column 13"},
        {R"({"theme": 1})", std::nullopt, "invalid type: integer `1`, expected a string"},
        {R"({"theme": 1})", backup, "invalid type: integer `1`, expected a string"},
        {R"({"scrollback": 50})", backup, "scrollback must be between 100 and 1000000"},
        {"[]", std::nullopt, "config root must be an object"},
        {R"({"configVersion": 2})", backup,
         "config version 2 is newer than this application supports"},
        {"\xff{}", std::nullopt, "stream did not contain valid UTF-8"},
        {"\xff{}", backup, "stream did not contain valid UTF-8"},
        {over_limit, std::nullopt, "file is larger than 4 MiB"},
        {over_limit, backup, "file is larger than 4 MiB"},
        {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
        {"", backup, "EOF while parsing a value at line 1 column 0"},
        // A backup that does not read either is left as it is.
        {"", std::string("{\"fontSize\": 7"), "EOF while parsing a value at line 1 column 0"},
        {"", over_limit, "EOF while parsing a value at line 1 column 0"},
    };
    (void)notices::take();
    for (bool through_set : {false, true})
        for (const auto& c : cases) {
            // A backup counts as readable only when it equals the good backup text; the two bad
            // backups in the table must be passed over in favour of the defaults.
            const bool bak_reads = c.bak == backup;
            SCOPED_TRACE(std::string(c.reason) +
                         (c.bak ? bak_reads ? ", good backup" : ", bad backup" : ", no backup") +
                         (through_set ? ", set_config" : ", get_config"));
            TempDir dir;
            write_file(dir / "config.json", c.text);
            if (c.bak) write_file(dir / "config.json.bak", *c.bak);

            // Expected settings come from the backup when it reads, otherwise from the defaults;
            // through set_config the requested cursorBlink change is applied on top.
            AppConfig expected = bak_reads ? from_backup : default_app_config();
            auto got = through_set ? set_config(dir.path(), parse_ok(R"({"cursorBlink": true})"))
                                   : get_config(dir.path());
            if (through_set) expected.cursorBlink = true;
            ASSERT_TRUE(got) << got.error();
            // The answer is compared as JSON text and the file as its bytes, so both what is
            // returned and what is written must match.
            EXPECT_EQ(write_app_config_json(*got), write_app_config_json(expected));
            EXPECT_EQ(read_file(dir / "config.json"), config_file_text(expected));

            auto aside = files_named(dir.path(), "config.json.damaged-");
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(read_file(aside[0]), c.text) << "the old bytes are kept";
            // The damaged copy's name is the fixed prefix followed by exactly 15 more characters.
            EXPECT_EQ(aside[0].filename().string().size(),
                      std::string("config.json.damaged-").size() + 15);
            // Going on from the backup leaves it as it was; set_config's own save
            // then keeps what it replaced there, as every save does.
            if (through_set)
                EXPECT_EQ(read_file(dir / "config.json.bak"),
                          config_file_text(bak_reads ? from_backup : default_app_config()));
            else if (c.bak)
                EXPECT_EQ(read_file(dir / "config.json.bak"), *c.bak);
            else
                EXPECT_FALSE(fs::exists(dir / "config.json.bak"));

            // Each recovery leaves exactly one notice, naming the reason, the full path of the
            // damaged copy and which settings were used.
            EXPECT_EQ(
                notices::take(),
                std::vector<std::string>{fmt::format(
                    "Your settings file config.json could not be read ({}). It was moved to "
                    "{}, and Ulvaro went on with {}.",
                    c.reason, aside[0].string(),
                    bak_reads ? "the settings saved in config.json.bak" : "the default settings")});
            // Mended: the next call reads the new file and says nothing more.
            auto again = get_config(dir.path());
            ASSERT_TRUE(again) << again.error();
            EXPECT_EQ(*again, *got);
            EXPECT_TRUE(notices::take().empty());
            EXPECT_EQ(files_named(dir.path(), "config.json.damaged-").size(), 1u);
        }
}

// A file the system will not let us read may hold good settings: the
// error is the answer and nothing moves.
TEST(ConfigFile, FileTheSystemWillNotReadIsLeftAlone) {
    TempDir dir;
    // A non-empty directory at config.json gives a read failure that is not about content. Both
    // calls must return that error and leave the directory in place, with no damaged copy and no
    // notice.
    fs::create_directories(dir / "config.json" / "inside");
    (void)notices::take();
    EXPECT_EQ(get_config(dir.path()).error(), "not a regular file");
    EXPECT_EQ(set_config(dir.path(), parse_ok(R"({"fontSize": 16})")).error(),
              "not a regular file");
    EXPECT_TRUE(fs::is_directory(dir / "config.json" / "inside"));
    EXPECT_TRUE(files_named(dir.path(), "config.json.damaged-").empty());
    EXPECT_TRUE(notices::take().empty());
}

// A save is held to what the next load reads: one over the read limit is
// refused whole, and the settings stay as they were.
TEST(ConfigFile, SaveThatLoadWouldRefuseIsRefused) {
    // Measures the file text a partial would produce, by reading it into settings and writing the
    // file text, without touching disk.
    auto file_size = [](const json::Value& partial) {
        return config_file_text(*read_app_config(partial)).size();
    };
    auto family = [](std::string text) {
        return json::Value::object({{"fontFamily", json::Value::from_string(std::move(text))}});
    };
    // room is how many font-family bytes fit before the file reaches kReadLimit, measured from the
    // file with an empty family: room bytes give exactly kReadLimit, room + 1 gives one byte over.
    const std::size_t room = platform::kReadLimit - file_size(family(""));
    auto profiles = [](std::size_t n) {
        std::vector<json::Value> list;
        for (std::size_t i = 0; i < n; ++i)
            list.push_back(
                json::Value::array({json::Value::from_string("shell " + std::to_string(i)),
                                    json::Value::from_string("/bin/sh")}));
        return json::Value::object({{"profiles", json::Value::array(std::move(list))}});
    };
    auto too_big = [](std::size_t size) {
        return fmt::format(
            "settings not saved: config.json would be {} bytes, over its limit of "
            "4194304 bytes (4 MiB)",
            size);
    };
    // The expected size for control characters is the empty-family size plus 2,000,000 × 6 =
    // 12,000,000 bytes, far over 4194304. The profile cases show that the limit applies to the
    // whole file, not just to one field.
    struct Case {
        const char* what;
        json::Value partial;
        std::string expected;  // "ok" when saved
    } cases[] = {
        {"a font family that fills the file to the limit", family(std::string(room, 'f')), "ok"},
        {"one byte more", family(std::string(room + 1, 'f')), too_big(platform::kReadLimit + 1)},
        // Six bytes in the file for each control character.
        {"2 MB of control characters", family(std::string(2'000'000, '\x01')),
         too_big(file_size(family("")) + 12'000'000)},
        {"1,000 profiles", profiles(1'000), "ok"},
        {"40,000 profiles", profiles(40'000), too_big(file_size(profiles(40'000)))},
    };
    // A saved case must stay within the limit and load back equal to what set_config returned. A
    // refused case must leave the default file, no backup, and only config.json and themes in the
    // folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(get_config(dir.path()));
        auto saved = set_config(dir.path(), c.partial);
        ASSERT_EQ(saved ? std::string("ok") : saved.error(), c.expected);
        if (saved) {
            EXPECT_LE(fs::file_size(dir / "config.json"), platform::kReadLimit);
            EXPECT_EQ(get_config(dir.path()), saved) << "what was saved loads again";
            continue;
        }
        EXPECT_EQ(read_file(dir / "config.json"), kDefaultFile) << "nothing was written";
        EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << "config.json and themes, nothing more";
        EXPECT_EQ(get_config(dir.path()), default_app_config());
    }
}

TEST(ConfigFile, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    ASSERT_TRUE(get_config(dir.path()));
    // The temporary gets a name of its own: nothing planted at the plain
    // name stands in its way.
    fs::create_directory(dir / "config.json.tmp");
    auto c = default_app_config();
    c.fontSize = 20;
    // The save succeeding here, with a backup holding the replaced defaults, shows that a
    // directory at the plain temporary name did not stop it.
    ASSERT_TRUE(save_config(dir / "config.json", c));
    EXPECT_EQ(read_file(dir / "config.json.bak"), kDefaultFile);
    EXPECT_NE(read_file(dir / "config.json"), kDefaultFile);

    // The new name cannot be taken: the old file stays (a failed write is
    // covered for every file by the full-disk test).
    fs::remove(dir / "config.json.tmp");
    fs::remove(dir / "config.json");
    // With a directory at config.json the save fails with the system's error; afterwards the
    // directory and the backup must be unchanged and no .tmp file may remain.
    fs::create_directories(dir / "config.json" / "taken");
    auto s = save_config(dir / "config.json", c);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(dir / "config.json" / "taken"));
    EXPECT_EQ(read_file(dir / "config.json.bak"), kDefaultFile);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path() << " was left behind";

    c.fontSize = 100;  // invalid: nothing is written at all
    fs::remove(dir / "config.json.bak");
    // The out-of-range font size is refused before any file work, so no backup is created.
    EXPECT_EQ(save_config(dir / "config.json", c).error(), "fontSize must be between 6 and 72");
    EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
}

// A plain file where the themes directory should be makes load_config fail with the system's error
// before config.json is written.
TEST(ConfigFile, BrokenThemesDirectoryStopsLoading) {
    TempDir dir;
    write_file(dir / "themes", "not a directory");
    auto r = load_config(dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(fs::exists(dir / "config.json"));
}

// Eight threads each make 20 set and get calls with their own font size from 10 to 17, starting
// from an empty folder so that first-run creation races too. Afterwards the file must parse and
// must equal the text its own settings produce.
TEST(ConfigFile, OverlappingCallsNeverCorruptTheFile) {
    TempDir dir;  // first run happens inside the race
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) {
                auto partial = parse_ok("{\"fontSize\": " + std::to_string(10 + i) + "}");
                EXPECT_TRUE(set_config(dir.path(), partial));
                EXPECT_TRUE(get_config(dir.path()));
            }
        });
    for (auto& t : threads) t.join();
    auto c = read_config_file(dir / "config.json");
    ASSERT_TRUE(c) << c.error();
    EXPECT_GE(c->fontSize, 10.0f);
    EXPECT_EQ(read_file(dir / "config.json"), config_file_text(*c));
}

// Records events; the watcher thread keeps its own reference.
class RecordingSink : public cmd::EventSink {
public:
    // Called from the watcher thread; the mutex guards events_ against reads from the test thread.
    Status emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), std::move(payload));
        return {};
    }
    // Returns a copy taken under the lock, so callers can index it without holding the mutex.
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Polls until `n` events have arrived or the time is up.
    bool wait_for(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (events().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One last check after the deadline, so an event that arrives during the final sleep still
        // counts.
        return events().size() >= n;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

void bump_mtime(const fs::path& p, int seconds) {
    // Moves the modification time forward by whole seconds, so the watcher sees a change even when
    // the content is the same or the edit lands within the same timestamp.
    fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds));
}

TEST(ConfigWatcher, AnnouncesChangesAndIgnoresInvalidEdits) {
    auto dir = std::make_shared<TempDir>();  // kept alive by the watcher's sink
    auto path = dir->path() / "config.json";
    ASSERT_TRUE(get_config(dir->path()));
    auto sink = std::make_shared<RecordingSink>();
    // The watcher runs on a detached thread with its own copies of the sink pointer and the path,
    // and it keeps running after the test ends.
    ASSERT_TRUE(spawn_detached([sink, path] { config_watcher(sink, path); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it take its first reading

    bump_mtime(path, 5);  // a touch without a change of content
    ASSERT_TRUE(sink->wait_for(1));
    EXPECT_EQ(sink->events()[0].first, "config:changed");
    // The announced payload is the settings as JSON, here the defaults.
    EXPECT_EQ(sink->events()[0].second, write_app_config_json(default_app_config()));

    // An invalid theme value is written and the file touched; after about 1.6 s nothing new may be
    // announced and the file must not have been rewritten.
    write_file(path, "{\"theme\": \"Dark\"}");
    bump_mtime(path, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // a couple of turns
    EXPECT_EQ(sink->events().size(), 1u) << "an invalid file is not announced";
    EXPECT_EQ(read_file(path), "{\"theme\": \"Dark\"}") << "an edit under way stays in place";

    auto c = default_app_config();
    c.scrollback = 500;
    // A valid save with scrollback 500 is announced as the second event, carrying the new
    // settings.
    ASSERT_TRUE(save_config(path, c));
    bump_mtime(path, 15);
    ASSERT_TRUE(sink->wait_for(2));
    EXPECT_EQ(sink->events()[1].second, write_app_config_json(c));
}

TEST(ConfigFile, ConfigAndThemeFilesMustBeRegularFiles) {
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends.
    // run_bounded fails the test if either read hangs or exhausts memory, and the config and theme
    // readers must both refuse with the same text.
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
        TempDir dir;
        const auto make = [&](const fs::path& p) {
            if (fifo)
                ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
            else
                fs::create_symlink("/dev/zero", p);
        };
        make(dir / "config.json");
        make(dir / "mine.toml");
        auto got = test::run_bounded([&] {
            return read_config_file(dir / "config.json").error() + "|" +
                   theme_load(dir.path(), "mine").error();
        });
        ASSERT_TRUE(got) << "the read hung or ran out of memory";
        EXPECT_EQ(*got, "not a regular file|not a regular file");
    }
}

}  // namespace
}  // namespace ulvaro::config
