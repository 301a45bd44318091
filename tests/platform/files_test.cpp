#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/bounded.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
namespace fs = std::filesystem;
using test::TempDir;

TEST(Files, ReadsOnlyRegularFilesOfBoundedSize) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string expected;  // the content, or "error: <text>"
    };
    const Case cases[] = {
        {"regular file", [](const fs::path& p) { test::write_file(p, "{}\n"); }, "{}\n"},
        {"link to a regular file",
         [](const fs::path& p) {
             test::write_file(p.string() + ".real", "linked");
             fs::create_symlink(p.string() + ".real", p);
         },
         "linked"},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "error: not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "error: not a regular file"},
        {"directory", [](const fs::path& p) { fs::create_directory(p); },
         "error: not a regular file"},
        {"just over the limit",
         [](const fs::path& p) {
             test::write_file(p, "");
             fs::resize_file(p, platform::kReadLimit + 1);
         },
         "error: file is larger than 4 MiB"},
        {"missing", [](const fs::path&) {}, "error: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const fs::path p = t / "package.json";
        c.make(p);
        auto got = test::run_bounded([&] {
            auto r = platform::read_file(p);
            return r ? *r : "error: " + r.error();
        });
        ASSERT_TRUE(got) << "the read hung or ran out of memory";
        EXPECT_EQ(*got, c.expected);
    }
    TempDir t;
    test::write_file(t / "limit", "");
    fs::resize_file(t / "limit", platform::kReadLimit);
    auto whole = platform::read_file(t / "limit");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->size(), platform::kReadLimit);
}
