#include "core/text_util.hpp"

#include <gtest/gtest.h>

using namespace ulvaro;

TEST(TextUtil, LossyDecodingReplacesMaximalInvalidParts) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one mark
        {"\xE2\x82"
         "A",
         "\xEF\xBF\xBD"
         "A"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::utf8_lossy(c.in), c.out);
        EXPECT_EQ(text::is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(TextUtil, UnicodeWhiteSpaceAndLines) {
    EXPECT_EQ(text::trim("\xE3\x80\x80 x y\t\n"), "x y");
    EXPECT_EQ(text::trim(" \xC2\xA0 "), "");
    auto words = text::split_whitespace(
        "  TCP\xC2\xA0\xC2\xA0"
        "a  b\n");
    EXPECT_EQ(words, (std::vector<std::string_view>{"TCP", "a", "b"}));
    EXPECT_EQ(text::split_lines("a\r\nb\n\nc\r"),
              (std::vector<std::string_view>{"a", "b", "", "c\r"}));
    EXPECT_TRUE(text::split_lines("").empty());
}

TEST(TextUtil, FullUnicodeLowerCase) {
    EXPECT_EQ(text::unicode_lower("ABC\xC3\x89"), "abc\xC3\xA9");
    EXPECT_EQ(text::unicode_lower("\xC4\xB0"), "i\xCC\x87");  // İ -> i + combining dot
    EXPECT_EQ(text::unicode_lower("\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x82");  // final sigma
    EXPECT_EQ(text::ascii_lower("\xC3\x89"
                                "Ab"),
              "\xC3\x89"
              "ab");
}
