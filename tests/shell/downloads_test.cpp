/*
 * Checks that a name suggested for a download is cut down to a bare file name, and that saving
 * never overwrites: unused_path adds " (n)" before the extension until the name is free.
 */
#include "shell/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

using namespace ulvaro::shell;

TEST(Downloads, SuggestedNamesStayInsideTheFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"ulvaro-config.json", "ulvaro-config.json"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c.txt", "c.txt"},
        {"..", "download"},
        {"", "download"},
        {"na\nme\x7f.json", "name.json"},
    };
    // Both kinds of separator, leading dots and control characters are removed; ".." and "" fall
    // back to "download".
    for (const auto& [suggested, want] : cases) EXPECT_EQ(safe_download_name(suggested), want) << suggested;
}

TEST(Downloads, AnExistingFileIsNeverReplaced) {
    ulvaro::test::TempDir dir;
    EXPECT_EQ(unused_path(dir.path(), "c.json"), dir.path() / "c.json");
    std::ofstream(dir.path() / "c.json") << "{}";
    std::ofstream(dir.path() / "c (1).json") << "{}";
    // With c.json and c (1).json taken, the next free name is c (2).json.
    EXPECT_EQ(unused_path(dir.path(), "c.json"), dir.path() / "c (2).json");
}
