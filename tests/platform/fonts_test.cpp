#include "platform/fonts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.hpp"

using namespace ulvaro;
namespace fs = std::filesystem;

// A font configuration of its own: one installed font, a strong alias and a
// weak one (which the web view passes over, as for a missing name). Each
// test runs in a process of its own, so fontconfig reads it.
TEST(Fonts, OnlyNamesWithoutFontOrRuleAreUnknown) {
    test::TempDir dir;
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(fs::exists(font)) << "the DejaVu fonts come with fontconfig's own configuration";
    fs::create_directories(dir / "fonts");
    fs::copy_file(font, dir / "fonts" / "DejaVuSans.ttf");
    test::write_file(dir / "fonts.conf",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                     "<dir>" + (dir / "fonts").string() + "</dir>\n<cachedir>" + (dir / "cache").string() +
                         "</cachedir>\n"
                         "<alias binding=\"same\"><family>Strong Alias</family><prefer><family>DejaVu "
                         "Sans</family></prefer></alias>\n"
                         "<alias><family>Weak Alias</family><default><family>DejaVu Sans</family></default></alias>\n"
                         "</fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);

    EXPECT_EQ(platform::unknown_font_families({"DejaVu Sans", "dejavu sans", "Strong Alias", "Weak Alias",
                                               "Nowhere Sans", "", "Nowhere Mono"}),
              (std::vector<std::string>{"Weak Alias", "Nowhere Sans", "Nowhere Mono"}));
    EXPECT_TRUE(platform::unknown_font_families({}).empty());
}
