/*
 * Checks start_with_libraries_first and forget_libraries_first, which handle LD_PRELOAD around
 * starting the web process. The list is set only while the callback runs, so the callback and any
 * child it starts see it, and it is removed afterward. The callback runs with the environment
 * untouched when the user already has LD_PRELOAD (even an empty one), when the list names a
 * missing library or holds an empty entry, or when there is no list. The fixture finds the real
 * libc and libm paths in this process so the list names libraries that exist.
 */
#include "shell/web_process_start.hpp"

#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::shell {
namespace {

// The path of a library this process has loaded (any child can preload it too).
std::string loaded_library(const std::string& name) {
    // dl_iterate_phdr calls the lambda once per loaded object; returning 1 stops at the first name
    // ending in "/" + name, and a null dlpi_name is treated as empty.
    struct Search {
        std::string name, path;
    } search{name, ""};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            if (!path.ends_with("/" + s->name)) return 0;
            s->path = path;
            return 1;
        },
        &search);
    return search.path;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// What a child the program starts finds in LD_PRELOAD ("-" when unset).
std::string childs_preload() {
    // ${LD_PRELOAD--} prints "-" only when the variable is unset, so a set but empty value prints
    // nothing.
    auto out = platform::run_program("/bin/sh", {"-c", "printf %s \"${LD_PRELOAD--}\""});
    return out ? out->out : "(did not run)";
}

class WebProcessStart : public testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("LD_PRELOAD");
        ::setenv("ULVARO_TEST_KEPT", "kept", 1);
        libc_ = loaded_library("libc.so.6");
        libm_ = loaded_library("libm.so.6");
        ASSERT_FALSE(libc_.empty());
        ASSERT_FALSE(libm_.empty());
    }
    void TearDown() override {
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("ULVARO_TEST_KEPT");
    }
    std::string libc_, libm_;
};

TEST_F(WebProcessStart, WhatStartsMeanwhileGetsTheListAndNothingAfterDoes) {
    const std::string list = libc_ + ":" + libm_;
    std::string seen, child;
    start_with_libraries_first(list, [&] {
        seen = env("LD_PRELOAD").value_or("-");
        child = childs_preload();
    });
    EXPECT_EQ(list, seen);
    EXPECT_EQ(list, child);
    // After the callback the variable is gone again, a fresh child no longer sees it, and other
    // variables remain.
    EXPECT_EQ(std::nullopt, env("LD_PRELOAD"));
    EXPECT_EQ("-", childs_preload());
    EXPECT_EQ("kept", env("ULVARO_TEST_KEPT"));
}

TEST_F(WebProcessStart, StartsAsItIsWhenTheListCannotApply) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::optional<std::string> users;  // the user's own LD_PRELOAD
        std::string list;
    };
    const Case cases[] = {
        {"the user's own preload", libm_, libc_},
        {"the user's empty preload", "", libc_},
        {"a library that is not there", std::nullopt, libc_ + ":" + (dir.path() / "gone.so").string()},
        {"an empty name", std::nullopt, libc_ + "::" + libm_},
        {"no list", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // A user value of "" is set rather than unset, so the child should print "" and not "-".
        if (c.users)
            ::setenv("LD_PRELOAD", c.users->c_str(), 1);
        else
            ::unsetenv("LD_PRELOAD");
        std::string child;
        start_with_libraries_first(c.list, [&] { child = childs_preload(); });
        // In every case the child sees the user's own value, or "-" when unset, and the parent's
        // LD_PRELOAD is as it was before.
        EXPECT_EQ(c.users.value_or("-"), child) << c.what;
        EXPECT_EQ(c.users, env("LD_PRELOAD")) << c.what;
    }
}

TEST_F(WebProcessStart, TheWebProcessForgetsOnlyTheListItWasGiven) {
    const std::string list = libc_ + ":" + libm_;
    ::setenv("LD_PRELOAD", libm_.c_str(), 1);
    // A value that differs from the given list is left alone.
    forget_libraries_first(list);
    EXPECT_EQ(libm_, env("LD_PRELOAD"));

    ::setenv("LD_PRELOAD", list.c_str(), 1);
    forget_libraries_first(list);
    EXPECT_EQ(std::nullopt, env("LD_PRELOAD"));
    EXPECT_EQ("-", childs_preload());
    EXPECT_EQ("kept", env("ULVARO_TEST_KEPT"));
}

}  // namespace
}  // namespace ulvaro::shell
