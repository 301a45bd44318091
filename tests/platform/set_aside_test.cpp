/*
 * Checks that set_aside_damaged moves a file to a name built from its name, a damaged tag and the
 * given time, adding -2, -3 when that name is taken, and that a failed move returns the OS error
 * text.
 */
#include "platform/set_aside.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace ulvaro::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// 2024-01-02 03:04:05 UTC.
const auto kWhen = std::chrono::system_clock::from_time_t(1704164645);

TEST(SetAside, KeepsEveryEarlierFileUnderItsOwnName) {
    TempDir dir;
    const auto file = dir / "config.json";
    const char* expected[] = {"config.json.damaged-20240102-030405",
                              "config.json.damaged-20240102-030405-2",
                              "config.json.damaged-20240102-030405-3"};
    // Same path and same time on each pass, so only the suffix keeps the names apart; the reads
    // below prove no earlier copy was overwritten.
    for (int i = 0; i < 3; ++i) {
        write_file(file, "bytes " + std::to_string(i));
        auto moved = set_aside_damaged(file, kWhen);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(*moved, dir / expected[i]);
        EXPECT_FALSE(fs::exists(file));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_file(dir / expected[i]), "bytes " + std::to_string(i));
}

TEST(SetAside, AFileThatCannotMoveIsAnError) {
    TempDir dir;
    EXPECT_EQ(set_aside_damaged(dir / "missing", kWhen).error(),
              "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace ulvaro::platform
