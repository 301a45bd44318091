/*
 * Checks the platform file helpers against real files in temporary folders. read_file returns the
 * content of a regular file, following links, up to kReadLimit bytes. rename_unless_taken moves a
 * file only to a name that nothing holds, and make_private_dir creates an owner-only folder with a
 * given prefix. remove_stale_temp_files deletes only old regular files whose names fit the
 * program's temporary patterns. Each case builds its own TempDir, so cases share no state.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
    // Each `make` builds what sits at the path before the read. The missing case builds nothing,
    // so its error comes from opening the file.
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
             // One byte past kReadLimit must be refused, while the exact limit is read whole
             // below, so the bound is inclusive.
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
        // run_bounded gives an empty optional if the body hangs or dies, so a FIFO with no writer
        // or an endless /dev/zero fails the assertion below instead of stalling the suite.
        auto got = test::run_bounded([&] {
            auto r = platform::read_file(p);
            // Folds success and failure into one string, so each case compares a single expected
            // value.
            return r ? *r : "error: " + r.error();
        });
        ASSERT_TRUE(got) << "the read hung or ran out of memory";
        EXPECT_EQ(*got, c.expected);
    }
    // The exact limit, kReadLimit bytes, must still come back in full.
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
        // A taken name is a successful call with false, not an error, so the result must be
        // present in every case.
        auto r = platform::rename_unless_taken(from, to);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.moved);
        // symlink_status does not follow links. The source stays in place exactly when the move
        // was refused.
        EXPECT_EQ(fs::exists(fs::symlink_status(from)), !c.moved);
        if (c.moved) {
            EXPECT_EQ(test::read_file(to), "new");
        } else if (fs::is_regular_file(fs::symlink_status(to))) {
            EXPECT_EQ(test::read_file(to), "kept");
        }
    }
    TempDir t;
    // A missing source is reported as an error with the OS text, unlike a taken target.
    auto missing = platform::rename_unless_taken(t / "absent", t / "to");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    auto dir = platform::make_private_dir(t.path(), ".x.");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->filename().string().starts_with(".x."));
    // Masking with perms::all drops the special bits, so only the rwx bits are compared, and they
    // must be 0700.
    EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Files, RemovesOnlyOwnStaleTemporaries) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::chrono::minutes age;
        bool removed;
    };
    // Going by these cases, a name is removed only as `<name>.<12 chars>.tmp`,
    // `host-key-<digits>-<12 chars>.tmp` or `sftp-batch-<digits>-<12 chars>.tmp`, where the 12
    // chars are lowercase letters or digits, and only if older than the 10 min limit: 11 min goes,
    // 9 min stays.
    const Case cases[] = {
        {"config.json.0123456789ab.tmp", 11min, true},
        {"session.json.abcdefghijkl.tmp", 60min * 24, true},
        {"host-key-4242-z0y1x2w3v4u5.tmp", 11min, true},
        {"sftp-batch-7-0a1b2c3d4e5f.tmp", 11min, true},
        {"mcp-servers.json.0123456789ab.tmp", 9min, false},  // a write may still be under way
        {"x.tmp", 11min, false},
        {"a.abc.tmp", 11min, false},
        {"config.json.bak", 11min, false},
        {"session.json.tmp", 11min, false},
        {".0123456789ab.tmp", 11min, false},
        {"config.json.0123456789AB.tmp", 11min, false},
        {"config.json.0123456789abc.tmp", 11min, false},
        {"notes-0123456789ab.tmp", 11min, false},
        {"host-key-x-0123456789ab.tmp", 11min, false},
        {"config.json.0123456789ab.tmp.bak", 11min, false},
    };
    TempDir t;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& c : cases) {
        test::write_file(t / c.name, "{}");
        // Age is set through the modification time, which is what the sweep compares against its
        // limit.
        fs::last_write_time(t / c.name, now - c.age);
    }
    // Only regular files: not a folder, nor a link (nor what it points to).
    fs::create_directory(t / "dir.0123456789ab.tmp");
    fs::last_write_time(t / "dir.0123456789ab.tmp", now - 11min);
    // The link's target exists and is itself kept, so only the link's own type can keep it from
    // removal.
    fs::create_symlink(t / "x.tmp", t / "link.0123456789ab.tmp");

    platform::remove_stale_temp_files(t.path(), 10min);
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(t / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(t / "dir.0123456789ab.tmp"));
    EXPECT_TRUE(fs::is_symlink(t / "link.0123456789ab.tmp"));
    platform::remove_stale_temp_files(t / "missing", 10min);  // nothing to do, no failure
}
