#include "platform/fonts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "support/temp_dir.hpp"

using namespace ulvaro;
namespace fs = std::filesystem;

namespace {

// A font configuration of its own, with copies of DejaVu fonts and `rules`.
// Each test runs in a process of its own, so fontconfig reads it.
void use_font_config(const test::TempDir& dir, std::initializer_list<const char*> fonts,
                     const std::string& rules) {
    fs::create_directories(dir / "fonts");
    for (const char* file : fonts) {
        const fs::path font = fs::path("/usr/share/fonts/truetype/dejavu") / file;
        ASSERT_TRUE(fs::exists(font)) << "the DejaVu fonts come with fontconfig's own configuration";
        fs::copy_file(font, dir / "fonts" / file);
    }
    test::write_file(dir / "fonts.conf",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                     "<dir>" + (dir / "fonts").string() + "</dir>\n<cachedir>" + (dir / "cache").string() +
                         "</cachedir>\n" + rules + "</fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
}

}  // namespace

// One installed font, a strong alias and a weak one (which the web view
// passes over, as for a missing name).
TEST(Fonts, OnlyNamesWithoutFontOrRuleAreUnknown) {
    test::TempDir dir;
    use_font_config(dir, {"DejaVuSans.ttf"},
                    "<alias binding=\"same\"><family>Strong Alias</family><prefer><family>DejaVu "
                    "Sans</family></prefer></alias>\n"
                    "<alias><family>Weak Alias</family><default><family>DejaVu Sans</family></default></alias>\n");
    EXPECT_EQ(platform::unknown_font_families({"DejaVu Sans", "dejavu sans", "Strong Alias", "Weak Alias",
                                               "Nowhere Sans", "", "Nowhere Mono"}),
              (std::vector<std::string>{"Weak Alias", "Nowhere Sans", "Nowhere Mono"}));
    EXPECT_TRUE(platform::unknown_font_families({}).empty());
}

// system-ui as the web view resolves it: through the configuration's rules
// for that name, past a missing family, to an installed one.
TEST(Fonts, SystemUiIsTheFamilyItsRulesReach) {
    test::TempDir dir;
    use_font_config(dir, {"DejaVuSans.ttf", "DejaVuSerif.ttf"},
                    "<alias><family>system-ui</family><prefer><family>Nowhere UI</family>"
                    "<family>DejaVu Serif</family></prefer></alias>\n");
    EXPECT_EQ(platform::system_ui_family(), "DejaVu Serif");
}
