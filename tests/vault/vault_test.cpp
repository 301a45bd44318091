/*
 * Tests the vault against a private secret service started once for the whole run, both through
 * the command dispatcher with JSON arguments and through the vault functions directly. Entry names
 * are checked with the secret-tool command, and size limits, NUL refusal and argument errors by
 * their exact messages. One test re-runs this program with no reachable session bus, and in that
 * child the tests that need the store skip. The credential-store text helpers are checked without
 * any store.
 */
#include "vault/vault.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/dispatch.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"
#include "support/keyring.hpp"
#include "support/sshd.hpp"

namespace {

using namespace ulvaro;

// Set in the re-run of this program that has no session bus at all.
bool no_bus_child() {
    return std::getenv("ULVARO_TEST_NO_BUS") != nullptr;
}

class KeyringEnv : public ::testing::Environment {
public:
    void SetUp() override {
        if (!no_bus_child()) test::start_private_secret_service();
    }
    void TearDown() override { test::stop_private_secret_service(); }
};
// Registering at static initialisation makes gtest run SetUp before the first test and TearDown
// after the last; gtest takes ownership of the environment.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new KeyringEnv);

cmd::Reply call(const std::string& name, const std::string& args) {
    cmd::AppHandle app;
    cmd::Call c;
    c.name = name;
    c.body = json::parse(args).value();
    c.app = &app;
    auto r = cmd::dispatch_command(c);
    // An unknown command name becomes a failing reply, so callers can always call value() or
    // error().
    return r ? *r : fail("not found");
}

std::string secret_tool_lookup(const std::string& target) {
    // Stderr is dropped, so a missing entry reads as empty output.
    return test::run_shell("secret-tool lookup target '" + target + "' 2>/dev/null").out;
}

TEST(Vault, MissingEntryReadsAsNullAndDeletesAsSuccess) {
    if (no_bus_child()) GTEST_SKIP();
    EXPECT_EQ(call("vault_get", R"({"service":"t","key":"never"})").value(), "null");
    // Deleting an entry that was never set still succeeds.
    EXPECT_EQ(call("vault_delete", R"({"service":"t","key":"never"})").value(), "null");
}

TEST(Vault, SetReplacesGetReadsDeleteRemoves) {
    if (no_bus_child()) GTEST_SKIP();
    EXPECT_EQ(call("vault_set", R"({"service":"t","key":"k","value":"one"})").value(), "null");
    // The JSON escapes, including the surrogate pair, must come back below as raw UTF-8 inside a
    // JSON string.
    EXPECT_EQ(
        call("vault_set", R"({"service":"t","key":"k","value":"two \u00e9\ud83d\ude00"})").value(),
        "null");
    EXPECT_EQ(call("vault_get", R"({"service":"t","key":"k"})").value(),
              "\"two \u00e9\U0001F600\"");
    EXPECT_EQ(call("vault_delete", R"({"service":"t","key":"k"})").value(), "null");
    EXPECT_EQ(call("vault_get", R"({"service":"t","key":"k"})").value(), "null");
}

TEST(Vault, TargetNameJoinsKeyAndServiceUnescaped) {
    if (no_bus_child()) GTEST_SKIP();
    // The target is key, then ".ulvaro.", then service, with no escaping of the dots already in
    // the service.
    ASSERT_TRUE(vault::vault_set("a.b", "c", "dotted"));
    EXPECT_EQ(secret_tool_lookup("c.ulvaro.a.b"), "dotted");
    // Empty service and key still make a usable target, ".ulvaro.".
    ASSERT_TRUE(vault::vault_set("", "", "empty names"));
    EXPECT_EQ(secret_tool_lookup(".ulvaro."), "empty names");
    ASSERT_TRUE(vault::vault_delete("a.b", "c"));
    ASSERT_TRUE(vault::vault_delete("", ""));
    EXPECT_EQ(secret_tool_lookup("c.ulvaro.a.b"), "");
}

TEST(Vault, SameTargetFromAnotherSplitReplacesTheSecret) {
    if (no_bus_child()) GTEST_SKIP();
    // Both give the target x.ulvaro.y.ulvaro.z: one entry, the later secret.
    ASSERT_TRUE(vault::vault_set("z", "x.ulvaro.y", "first"));
    ASSERT_TRUE(vault::vault_set("y.ulvaro.z", "x", "second"));
    EXPECT_EQ(vault::vault_get("z", "x.ulvaro.y").value(), std::optional<std::string>("second"));
    ASSERT_TRUE(vault::vault_delete("z", "x.ulvaro.y"));
    EXPECT_EQ(vault::vault_get("y.ulvaro.z", "x").value(), std::nullopt);
}

TEST(Vault, LimitsRefuseWithTheTooLongText) {
    if (no_bus_child()) GTEST_SKIP();
    std::string max(1280, 's');
    // 1280 one-byte characters take 2560 bytes in UTF-16, exactly the limit; one more is refused.
    EXPECT_TRUE(vault::vault_set("t", "limit", max));
    EXPECT_EQ(vault::vault_get("t", "limit").value(), std::optional<std::string>(max));
    EXPECT_EQ(vault::vault_set("t", "limit", max + "s").error(),
              "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    // A character beyond the basic plane takes two code units.
    EXPECT_FALSE(vault::vault_set("t", "limit", std::string(1279, 's') + "\U0001F600"));
    EXPECT_EQ(vault::vault_get("t", "limit").value(), std::optional<std::string>(max));
    ASSERT_TRUE(vault::vault_delete("t", "limit"));

    // The key is checked as the user attribute: 514 characters is one past its limit of 513.
    EXPECT_EQ(vault::vault_get("t", std::string(514, 'u')).error(),
              "Attribute 'user' is longer than platform limit of 513 chars");
    EXPECT_TRUE(vault::vault_get("t", std::string(513, 'u')));
    // The target here is "k.ulvaro." plus 32767 characters, 32776 in all, past the 32767 limit.
    EXPECT_EQ(vault::vault_delete(std::string(32767, 's'), "k").error(),
              "Attribute 'target' is longer than platform limit of 32767 chars");
}

// Runs in the no-bus child as well, since it needs no store.
TEST(Vault, NulIsRefusedNotCut) {
    const std::string nul("a\0b", 3);
    // Refused before the store is asked, so no bus is needed.
    EXPECT_EQ(vault::vault_set("t", "k", nul).error(),
              "Attribute 'password' cannot contain a NUL character");
    EXPECT_EQ(vault::vault_set("t", nul, "v").error(),
              "Attribute 'user' cannot contain a NUL character");
    EXPECT_EQ(vault::vault_get(nul, "k").error(),
              "Attribute 'target' cannot contain a NUL character");
}

TEST(Vault, ArgumentsAreReadInTableOrder) {
    if (no_bus_child()) GTEST_SKIP();
    // The value is also of the wrong type, yet the missing service is the only error named, so
    // checking stops at the first failing argument.
    EXPECT_EQ(call("vault_set", R"({"value":1})").error(),
              "invalid args `service` for command `vault_set`: command vault_set missing required "
              "key service");
    EXPECT_EQ(call("vault_set", R"({"service":"t","key":"k","value":1})").error(),
              "invalid args `value` for command `vault_set`: invalid type: integer `1`, expected a "
              "string");
}

TEST(Vault, UnreachableStoreIsReportedAsSuch) {
    // In the parent, the child's exit status tells whether its run of this test passed; its
    // combined output is shown on failure.
    if (!no_bus_child()) {
        // Re-run just this test with no session bus to reach.
        auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        auto r = test::run_shell(
            "env -u DBUS_SESSION_BUS_ADDRESS ULVARO_TEST_NO_BUS=1 "
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus '" +
            self + "' --gtest_filter=Vault.UnreachableStoreIsReportedAsSuch 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return;
    }
    // Setting and deleting must each fail with the access prefix rather than succeed or report
    // another error.
    for (auto r : {vault::vault_set("t", "k", "v"), vault::vault_delete("t", "k")}) {
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Couldn't access platform secure storage: "))
            << r.error();
    }
    auto g = vault::vault_get("t", "k");
    ASSERT_FALSE(g);
    EXPECT_TRUE(g.error().starts_with("Couldn't access platform secure storage: ")) << g.error();
}

TEST(CredentialStoreText, WindowsDescriptionsAndUtf16) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1312, "Windows ERROR_NO_SUCH_LOGON_SESSION"}, {1168, "Windows ERROR_NOT_FOUND"},
        {2202, "Windows ERROR_BAD_USERNAME"},          {1004, "Windows ERROR_INVALID_FLAGS"},
        {87, "Windows ERROR_INVALID_PARAMETER"},       {5, "Windows error code 5"}};
    // A code with no known name falls back to its number.
    for (auto [code, text] : cases) EXPECT_EQ(vault::windows_error_description(code), text);

    std::string s = "a\u00e9\U0001F600";
    EXPECT_EQ(vault::encode_utf16le(s), std::string("a\0\xe9\0\x3d\xd8\x00\xde", 8));
    EXPECT_EQ(vault::decode_utf16le(vault::encode_utf16le(s)), std::optional<std::string>(s));
    EXPECT_EQ(vault::decode_utf16le(std::string("\x3d\xd8", 2)), std::nullopt);  // lone surrogate
    EXPECT_EQ(vault::decode_utf16le("abc"), std::nullopt);                       // odd length
    // A Failure error keeps its detail text after a fixed prefix.
    EXPECT_EQ(vault::error_text({platform::CredentialError::Kind::Failure, "x"}),
              "Platform secure storage failure: x");
}

}  // namespace
