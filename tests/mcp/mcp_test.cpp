#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/text_util.hpp"
#include "json/parse.hpp"
#include "mcp/manager.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
using ulvaro::test::read_file;
using ulvaro::test::TempDir;
using ulvaro::test::write_file;

namespace {

class McpTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
    std::filesystem::path file() const { return dir / "Ulvaro" / "mcp-servers.json"; }

    cmd::Reply call(const std::string& name, const std::string& args) {
        cmd::Call c;
        c.name = name;
        c.body = *json::parse(args);
        c.app = &app;
        auto r = cmd::dispatch_command(c);
        EXPECT_TRUE(r.has_value()) << name;
        return *r;
    }

    // A stdio server running `sh -c script`.
    void add_script_server(const std::string& id, const std::string& script) {
        mcp::McpServerConfig s{id, id, "stdio", "/bin/sh", {"-c", script}, std::nullopt, true};
        ASSERT_TRUE(mcp::save_server(s));
    }

    template <class F>
    bool eventually(F&& f) {
        for (int i = 0; i < 500; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Starts the server and waits until its last captured line is "end".
    std::vector<std::string> lines_up_to_end(const std::string& id) {
        EXPECT_TRUE(call("mcp_start", R"({"id":")" + id + R"("})"));
        const bool reached = eventually([&] {
            auto l = manager().logs(id);
            return l && !l->empty() && l->back() == "end";
        });
        EXPECT_TRUE(reached) << "the capture of " << id << " did not reach its last line";
        auto l = manager().logs(id);
        return l ? *l : std::vector<std::string>{};
    }

    TempDir dir;
    cmd::AppHandle app = [] {
        cmd::AppHandle a;
        a.states.manage(std::make_shared<mcp::McpManager>());
        return a;
    }();
    mcp::McpManager& manager() { return *app.states.get<mcp::McpManager>(); }
};

TEST_F(McpTest, FileIsCreatedAndWrittenInPrettyForm) {
    EXPECT_EQ(*call("mcp_list", "{}"), "[]");
    ASSERT_TRUE(call("mcp_save", R"({"config":{"id":"fs","name":"Files","transport":"stdio",
        "command":"npx","args":["-y","server"],"enabled":true,"extra":1}})"));
    EXPECT_EQ(
        read_file(file()),
        "[\n  {\n    \"id\": \"fs\",\n    \"name\": \"Files\",\n    \"transport\": \"stdio\",\n"
        "    \"command\": \"npx\",\n    \"args\": [\n      \"-y\",\n      \"server\"\n    ],\n"
        "    \"endpoint\": null,\n    \"enabled\": true\n  }\n]");
    // Removing an unknown id still rewrites the file; removing the last leaves [].
    ASSERT_TRUE(call("mcp_remove", R"({"id":"nope"})"));
    ASSERT_TRUE(call("mcp_remove", R"({"id":"fs"})"));
    EXPECT_EQ(read_file(file()), "[]");
}

TEST_F(McpTest, SaveReplacesFirstOfRepeatedIdsAndRemoveDropsAll) {
    write_file(file(), R"([{"id":"a","name":"one","transport":"http","endpoint":"u","enabled":true},
        {"id":"b","name":"two","transport":"http","endpoint":"u","enabled":false},
        {"id":"a","name":"three","transport":"http","endpoint":"u","enabled":false}])");
    ASSERT_TRUE(call("mcp_save", R"({"config":{"id":"a","name":"new","transport":"http",
        "endpoint":"x","enabled":true}})"));
    auto list = mcp::load_mcp_servers();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].name, "new");
    EXPECT_EQ((*list)[2].name, "three");
    ASSERT_TRUE(call("mcp_remove", R"({"id":"a"})"));
    list = mcp::load_mcp_servers();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, "b");
}

TEST_F(McpTest, ValidationAndReadingErrors) {
    struct Case {
        const char* config;
        const char* error;  // nullptr: saved
    } cases[] = {
        {R"({"id":"  ","name":"n","transport":"stdio","command":"c","enabled":true})",
         "MCP server id and name are required"},
        {R"({"id":"i","name":"n","transport":"Stdio","command":"c","enabled":true})",
         "MCP transport must be stdio or http"},
        {R"({"id":"i","name":"n","transport":"http","endpoint":"","enabled":true})",
         "HTTP MCP servers require an endpoint"},
        {R"({"id":"i","name":"n","transport":"stdio","enabled":true})",
         "stdio MCP servers require a command"},
        {R"({"id":"i","name":"n","transport":"stdio","command":" ","enabled":true})", nullptr},
        {R"({"id":"i","name":"n","transport":"stdio","command":"c"})",
         "invalid args `config` for command `mcp_save`: missing field `enabled`"},
        {R"({"id":"i","name":"n","transport":"stdio","command":"c","args":null,"enabled":true})",
         "invalid args `config` for command `mcp_save`: invalid type: null, expected a sequence"},
        {R"({"id":"i","id":"j","name":"n","transport":"stdio","command":"c","enabled":true})",
         "invalid args `config` for command `mcp_save`: duplicate field `id`"},
        {R"(["i","n","stdio","c",[]])",
         "invalid args `config` for command `mcp_save`: invalid length 5, expected struct "
         "McpServerConfig with 7 elements"},
        {R"(["i","n","stdio","c",[],null,true])", nullptr},
    };
    for (const auto& c : cases) {
        auto r = call("mcp_save", std::string(R"({"config":)") + c.config + "}");
        if (c.error) {
            ASSERT_FALSE(r) << c.config;
            EXPECT_EQ(r.error(), c.error);
        } else {
            EXPECT_TRUE(r) << c.config << ": " << r.error();
        }
    }
    // A hand-edited bad entry is listed but blocks every later change.
    write_file(file(), R"([{"id":"x","name":"n","transport":"HTTP","enabled":true}])");
    EXPECT_THAT(*call("mcp_list", "{}"), ::testing::HasSubstr(R"("transport":"HTTP")"));
    EXPECT_EQ(call("mcp_remove", R"({"id":"y"})").error(), "MCP transport must be stdio or http");
    write_file(file(), "{}");
    EXPECT_EQ(call("mcp_list", "{}").error(), "invalid type: map, expected a sequence");
}

TEST_F(McpTest, CapturesLastLinesRedactedAndReportsExit) {
    add_script_server("noisy",
                      "i=0; while [ $i -lt 250 ]; do echo \"line $i\" >&2; i=$((i+1)); done;"
                      "printf 'token=abc123\\r\\nlast' >&2; exit 3");
    ASSERT_TRUE(call("mcp_start", R"({"id":"noisy"})"));
    ASSERT_TRUE(eventually([&] {
        auto l = manager().logs("noisy");
        return l && !l->empty() && l->back() == "last";
    }));
    auto lines = *manager().logs("noisy");
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "line 52");
    EXPECT_EQ(lines[198], "token=[REDACTED]");
    ASSERT_TRUE(eventually([&] {
        return call("mcp_list", "{}")->find("process exited with exit code: 3") !=
               std::string::npos;
    }));
    EXPECT_THAT(*call("mcp_list", "{}"),
                ::testing::HasSubstr(R"("status":"error","latencyMs":null)"));
    EXPECT_TRUE(call("mcp_test", R"({"id":"noisy"})"));
    ASSERT_TRUE(call("mcp_stop", R"({"id":"noisy"})"));
    EXPECT_THAT(*call("mcp_list", "{}"), ::testing::HasSubstr(R"("status":"disconnected")"));
    EXPECT_EQ(call("mcp_logs", R"({"id":"noisy"})")->substr(0, 10), R"(["line 52")");
    EXPECT_EQ(*call("mcp_logs", R"({"id":"other"})"), "[]");
}

TEST_F(McpTest, StartStopRestartRemoveOfARunningServer) {
    add_script_server("srv", "echo started >&2; exec sleep 60");
    EXPECT_TRUE(call("mcp_stop", R"({"id":"srv"})"));  // never started: fine
    ASSERT_TRUE(call("mcp_restart", R"({"id":"srv"})"));
    ASSERT_TRUE(call("mcp_start", R"({"id":"srv"})"));  // already running: no second process
    ASSERT_TRUE(eventually([&] { return manager().logs("srv")->size() == 1; }));
    EXPECT_THAT(*call("mcp_list", "{}"), ::testing::HasSubstr(R"("status":"connected")"));
    ASSERT_TRUE(call("mcp_restart", R"({"id":"srv"})"));
    ASSERT_TRUE(eventually([&] { return manager().logs("srv")->size() == 2; }));
    ASSERT_TRUE(call("mcp_remove", R"({"id":"srv"})"));
    EXPECT_EQ(call("mcp_test", R"({"id":"srv"})").error(), "MCP server not found");
    EXPECT_EQ(manager().logs("srv")->size(), 2u);  // captured lines outlive the server
    EXPECT_EQ(read_file(file()), "[]");
}

TEST_F(McpTest, HttpAndMissingServersAreNeverStarted) {
    ASSERT_TRUE(call("mcp_save", R"({"config":{"id":"web","name":"Web","transport":"http",
        "endpoint":"http://127.0.0.1:9/mcp","enabled":true}})"));
    EXPECT_TRUE(call("mcp_start", R"({"id":"web"})"));
    EXPECT_EQ(call("mcp_test", R"({"id":"web"})").error(), "MCP server is not running");
    EXPECT_THAT(*call("mcp_list", "{}"), ::testing::HasSubstr(R"("status":"disconnected")"));
    EXPECT_EQ(call("mcp_start", R"({"id":"ghost"})").error(), "MCP server not found");

    ASSERT_TRUE(
        mcp::save_server({"bad", "Bad", "stdio", "/nonexistent/server", {}, std::nullopt, true}));
    auto r = call("mcp_start", R"({"id":"bad"})");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), ::testing::HasSubstr("(os error 2)"));
    EXPECT_THAT(*call("mcp_list", "{}"),
                ::testing::Not(::testing::HasSubstr(R"("status":"connected")")));
}

TEST(McpExitStatus, DecimalOrHex) {
    EXPECT_EQ(text::exit_status_text(3), "exit code: 3");
    EXPECT_EQ(text::exit_status_text(0xC0000005u), "exit code: 0xc0000005");
}

}  // namespace

namespace {

TEST_F(McpTest, OutputWithoutLineEndsIsKeptInBoundedLines) {
    // 150,000 bytes, then "a" and 40,000 two-byte characters, with no line
    // end until the last piece; pieces never split a character.
    add_script_server("flood",
                      "head -c 150000 /dev/zero | tr '\\000' x >&2; printf '\\n' >&2;"
                      "printf a >&2; i=0; while [ $i -lt 40 ]; do head -c 1000 /dev/zero |"
                      " sed 's/./\\xc3\\xa9/g' >&2; i=$((i+1)); done; printf '\\r\\nend' >&2");
    auto lines = lines_up_to_end("flood");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string(mcp::kMaxPendingLine, 'x'));
    EXPECT_EQ(lines[1], std::string(mcp::kMaxPendingLine, 'x'));
    EXPECT_EQ(lines[2], std::string(150000 - 2 * mcp::kMaxPendingLine, 'x'));
    std::string wide = "a";
    for (int i = 0; i < 40000; ++i) wide += "\xC3\xA9";
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_LE(lines[i].size(), mcp::kMaxPendingLine);
        EXPECT_TRUE(text::is_valid_utf8(lines[i]));
    }
    EXPECT_EQ(lines[3] + lines[4], wide);
    (void)call("mcp_stop", R"({"id":"flood"})");
}

TEST_F(McpTest, SecretsAreRedactedInTheWholeLineBeforeItIsCut) {
    // "password=" ends exactly where the first piece ends; a key's value is
    // longer than a piece; a token's value is longer than what is kept.
    const std::size_t lead = mcp::kMaxPendingLine - std::string(" password=").size();
    add_script_server("split",
                      "head -c " + std::to_string(lead) +
                          " /dev/zero | tr '\\000' x >&2; printf ' password=hunter2SECRET\\n' >&2;"
                          "printf 'API_KEY=' >&2; head -c 70000 /dev/zero | tr '\\000' v >&2;"
                          "printf '\\ntoken=' >&2; head -c 2000000 /dev/zero | tr '\\000' v >&2;"
                          "printf '\\nend\\n' >&2");
    auto lines = lines_up_to_end("split");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0] + lines[1], std::string(lead, 'x') + " password=[REDACTED]");
    EXPECT_EQ(lines[2], "API_KEY=[REDACTED]");
    EXPECT_EQ(lines[3], "token=[REDACTED]");
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("hunter2"), std::string::npos);
        EXPECT_EQ(l.find("vvv"), std::string::npos);
    }
    (void)call("mcp_stop", R"({"id":"split"})");
}

TEST_F(McpTest, ATokenCutAtTheLineLimitIsRedactedAsAWholeToken) {
    // A line of some 4 MB whose kept head ends three bytes into a token.
    const std::size_t lead = mcp::kMaxCapturedLine - 8;
    add_script_server("cut", "head -c " + std::to_string(lead) +
                                 " /dev/zero | tr '\\000' x >&2; printf ' ghp_' >&2;"
                                 "head -c 3000000 /dev/zero | tr '\\000' A >&2;"
                                 "printf '\\nend\\n' >&2");
    auto lines = lines_up_to_end("cut");
    std::string head;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) head += lines[k];
    EXPECT_EQ(head, std::string(lead, 'x') + " ghp_[REDACTED]");
    (void)call("mcp_stop", R"({"id":"cut"})");
}

TEST_F(McpTest, APrivateKeyBlockIsRedactedFromItsBeginLineThroughItsEndLine) {
    // The block comes in several writes; a second block never ends.
    add_script_server(
        "key",
        "printf 'start\\n' >&2; printf -- '-----BEGIN OPENSSH PRIVATE KEY-----\\n' >&2;"
        "sleep 0.1; printf 'b3BlbnNzaC1rZXktdjEAAAAA\\nAAAA==\\n' >&2; sleep 0.1;"
        "printf -- '-----END OPENSSH PRIVATE KEY-----\\nafter token=x\\n' >&2;"
        "printf -- '-----BEGIN RSA PRIVATE KEY-----\\nMIIEow\\nend\\n' >&2");
    ASSERT_TRUE(call("mcp_start", R"({"id":"key"})"));
    ASSERT_TRUE(eventually([&] {
        auto l = manager().logs("key");
        return l && l->size() >= 9;
    })) << "the capture did not reach the ninth line";
    EXPECT_EQ(*manager().logs("key"),
              (std::vector<std::string>{
                  "start", "-----BEGIN OPENSSH PRIVATE KEY-----", "[REDACTED]", "[REDACTED]",
                  "-----END OPENSSH PRIVATE KEY-----", "after token=[REDACTED]",
                  "-----BEGIN RSA PRIVATE KEY-----", "[REDACTED]", "[REDACTED]"}));
    (void)call("mcp_stop", R"({"id":"key"})");
}

TEST_F(McpTest, BytesThatAreNotTextAreReplacedAndTheCaptureGoesOn) {
    add_script_server("bytes",
                      "printf 'a\\377b\\n' >&2; printf '\\303\\n' >&2; echo after >&2;"
                      "exec sleep 60");
    ASSERT_TRUE(call("mcp_start", R"({"id":"bytes"})"));
    ASSERT_TRUE(eventually([&] {
        auto l = manager().logs("bytes");
        return l && l->size() == 3;
    })) << "the capture stopped";
    EXPECT_EQ(*manager().logs("bytes"), (std::vector<std::string>{"a\xEF\xBF\xBD"
                                                                  "b",
                                                                  "\xEF\xBF\xBD", "after"}));
    // The server's writes still find a reader.
    EXPECT_THAT(*call("mcp_list", "{}"), ::testing::HasSubstr(R"("status":"connected")"));
    (void)call("mcp_stop", R"({"id":"bytes"})");
}

}  // namespace
