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

TEST(Files, RenameUnlessTakenKeepsWhateverHasTheName) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool moved;
    };
    const Case cases[] = {
        {"free name", [](const fs::path&) {}, true},
        {"file", [](const fs::path& p) { test::write_file(p, "kept"); }, false},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }, false},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const fs::path from = t / "part", to = t / "target";
        test::write_file(from, "new");
        c.make(to);
        auto r = platform::rename_unless_taken(from, to);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.moved);
        EXPECT_EQ(fs::exists(fs::symlink_status(from)), !c.moved);
        if (c.moved) {
            EXPECT_EQ(test::read_file(to), "new");
        } else if (fs::is_regular_file(fs::symlink_status(to))) {
            EXPECT_EQ(test::read_file(to), "kept");
        }
    }
    TempDir t;
    auto missing = platform::rename_unless_taken(t / "absent", t / "to");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    auto dir = platform::make_private_dir(t.path(), ".x.");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->filename().string().starts_with(".x."));
    EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
}
