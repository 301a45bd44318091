#include "logging/format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "logging/filter.hpp"

namespace {

using namespace ulvaro::logging;
using namespace std::chrono;

// 2026-03-04T05:06:07.000089Z
const system_clock::time_point kWhen =
    system_clock::time_point(seconds(1772600767)) + microseconds(89);

std::string line(Level level, bool colour, std::vector<Field> fields = {}) {
    std::string out;
    format_line(out, level, "ulvaro_lib", "failed to initialize configuration", fields, kWhen,
                colour);
    return out;
}

TEST(LogFormat, PlainLine) {
    EXPECT_EQ(line(Level::Error, false, {{"error", "bad \"thing\""}}),
              "2026-03-04T05:06:07.000089Z ERROR ulvaro_lib: failed to initialize configuration "
              "error=bad \"thing\"\n");
}

TEST(LogFormat, LevelsAreFiveWide) {
    const std::pair<Level, const char*> levels[] = {{Level::Trace, "TRACE"},
                                                    {Level::Debug, "DEBUG"},
                                                    {Level::Info, " INFO"},
                                                    {Level::Warn, " WARN"},
                                                    {Level::Error, "ERROR"}};
    for (auto [level, text] : levels)
        EXPECT_EQ(line(level, false).substr(28, 6), std::string(text) + " ");
}

TEST(LogFormat, ColouredLine) {
    EXPECT_EQ(line(Level::Info, true, {{"error", "x"}, {"n", "1"}}),
              "\x1b[2m2026-03-04T05:06:07.000089Z\x1b[0m \x1b[32m INFO\x1b[0m "
              "\x1b[2mulvaro_lib\x1b[0m\x1b[2m:\x1b[0m failed to initialize configuration "
              "\x1b[3merror\x1b[0m\x1b[2m=\x1b[0mx \x1b[3mn\x1b[0m\x1b[2m=\x1b[0m1\n");
    const std::pair<Level, const char*> colours[] = {{Level::Trace, "\x1b[35mTRACE"},
                                                     {Level::Debug, "\x1b[34mDEBUG"},
                                                     {Level::Warn, "\x1b[33m WARN"},
                                                     {Level::Error, "\x1b[31mERROR"}};
    for (auto [level, text] : colours)
        EXPECT_NE(line(level, true).find(text), std::string::npos) << text;
}

TEST(LogFormat, Utf8Repair) {
    EXPECT_EQ(utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
    EXPECT_EQ(utf8_lossy("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated sequence is one replacement; the byte that broke it stays.
    EXPECT_EQ(utf8_lossy("\xE2\x82"
                         "A"),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_lossy("end\xF0\x9F"), "end\xEF\xBF\xBD");
}

struct FilterCase {
    const char* env;  // nullptr: unset
    Level level;
    const char* target;
    bool passes;
};

TEST(LogFilter, Directives) {
    const FilterCase cases[] = {
        {nullptr, Level::Debug, "ulvaro_lib::pty", true},
        {nullptr, Level::Trace, "ulvaro_lib", false},
        {nullptr, Level::Info, "webkit", true},
        {nullptr, Level::Debug, "webkit", false},
        {"ulvaro=trace", Level::Trace, "ulvaro_lib::config", true},
        {"ulvaro=trace", Level::Error, "webkit", false},
        {"", Level::Error, "ulvaro_lib", false},
        {",,", Level::Error, "ulvaro_lib", false},
        {"warn", Level::Info, "ulvaro_lib", false},
        {"warn", Level::Warn, "other", true},
        {"ulvaro_lib=error,ulvaro_lib::pty=debug", Level::Debug, "ulvaro_lib::pty", true},
        {"ulvaro_lib=error,ulvaro_lib::pty=debug", Level::Warn, "ulvaro_lib::config", false},
        {"ulvaro=Off,INFO", Level::Error, "ulvaro_lib", false},
        {"ulvaro=Off,INFO", Level::Info, "webkit", true},
        {"ulvaro_lib", Level::Trace, "ulvaro_lib", true},
        // One invalid piece: the built-in filter applies.
        {"ulvaro=trace,ulvaro=loud", Level::Trace, "ulvaro_lib", false},
        {"ulvaro=trace,ulvaro=loud", Level::Debug, "ulvaro_lib", true},
        {"a b=info", Level::Info, "other", true},
        {"=info", Level::Debug, "ulvaro_lib", true},
        {"ulvaro=trace\xFF", Level::Debug, "ulvaro_lib", true},
    };
    for (const auto& c : cases) {
        auto f = LevelFilter::from_env_value(c.env);
        EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
            << (c.env ? c.env : "<unset>") << " " << static_cast<int>(c.level) << " " << c.target;
    }
}

}  // namespace
