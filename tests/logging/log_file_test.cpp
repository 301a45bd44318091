#include "logging/log_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/panic.hpp"
#include "logging/logger.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ulvaro;
using namespace ulvaro::logging;
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kLine = "2026-01-01T00:00:00.000000Z  INFO ulvaro_lib: next\n";

// A log of the given size (sparse) with five backups "b1".."b5".
fs::path prepare(const TempDir& dir, std::uint64_t size) {
    const fs::path log = dir / "logs" / "ulvo.log";
    write_file(log, "");
    fs::resize_file(log, size);
    for (int n = 1; n <= kLogBackups; ++n)
        write_file(log.string() + "." + std::to_string(n), "b" + std::to_string(n));
    return log;
}

TEST(LogFile, ExactlyAtTheLimitDoesNotRotate) {
    TempDir dir;
    const fs::path log = prepare(dir, kMaxLogBytes - kLine.size());
    auto file = LogFile::open(log);
    ASSERT_TRUE(file) << file.error();
    file->append_line(kLine);
    EXPECT_EQ(fs::file_size(log), kMaxLogBytes);
    EXPECT_EQ(read_file(log.string() + ".1"), "b1");
    EXPECT_EQ(read_file(log.string() + ".5"), "b5");
}

TEST(LogFile, OneByteOverRotatesFirst) {
    TempDir dir;
    const fs::path log = prepare(dir, kMaxLogBytes - kLine.size() + 1);
    auto file = LogFile::open(log);
    ASSERT_TRUE(file) << file.error();
    file->append_line(kLine);
    EXPECT_EQ(read_file(log), kLine);
    EXPECT_EQ(fs::file_size(log.string() + ".1"), kMaxLogBytes - kLine.size() + 1);
    for (int n = 2; n <= kLogBackups; ++n)
        EXPECT_EQ(read_file(log.string() + "." + std::to_string(n)), "b" + std::to_string(n - 1));
    EXPECT_FALSE(fs::exists(log.string() + ".6"));
    // The new handle keeps appending.
    file->append_line(kLine);
    EXPECT_EQ(read_file(log), kLine + kLine);
}

TEST(LogFile, FailedRotationSkipsTheLineAndRetries) {
    TempDir dir;
    const fs::path log = prepare(dir, kMaxLogBytes);
    auto file = LogFile::open(log);
    ASSERT_TRUE(file) << file.error();
    // A directory in place of the oldest backup makes its removal fail.
    fs::remove(log.string() + ".5");
    fs::create_directories(log.string() + ".5/x");
    file->append_line(kLine);
    EXPECT_EQ(fs::file_size(log), kMaxLogBytes);
    EXPECT_EQ(read_file(log.string() + ".4"), "b4");
    fs::remove_all(log.string() + ".5");
    file->append_line(kLine);
    EXPECT_EQ(read_file(log), kLine);
    EXPECT_EQ(read_file(log.string() + ".5"), "b4");
}

TEST(LogFile, OpenFailureIsTheSystemText) {
    TempDir dir;
    write_file(dir / "logs", "a file where the folder should be");
    auto file = LogFile::open(dir / "logs" / "ulvo.log");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "Not a directory (os error 20)");
}

TEST(LogFile, WriteLineRedactsRepairsAndSkipsPoisonedFile) {
    TempDir dir;
    auto opened = LogFile::open(dir / "ulvo.log");
    ASSERT_TRUE(opened);
    Mutex<LogFile> file(std::move(*opened));
    write_log_line("login password=hunter2 \xFF\n", &file);
    EXPECT_EQ(read_file(dir / "ulvo.log"), "login password=[REDACTED] \xEF\xBF\xBD\n");

    run_catching_panic([&] {
        auto guard = file.lock();
        panic("while holding the log file");
    });
    ASSERT_TRUE(file.is_poisoned());
    write_log_line("after\n", &file);
    EXPECT_EQ(read_file(dir / "ulvo.log"), "login password=[REDACTED] \xEF\xBF\xBD\n");
}

}  // namespace
