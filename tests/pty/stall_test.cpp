// A program that stops reading its input, in the real headless app: only its
// own keystrokes wait; every other call keeps answering and pty_kill ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "support/headless.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using ulvaro::test::HeadlessShell;
using ulvaro::test::TempDir;

// Every output message of a channel, decoded and joined.
std::string output_of(const std::vector<std::string>& messages) {
    // Messages that fail to parse or are not arrays are skipped, so a stray message on the channel
    // cannot break the join.
    std::string out;
    for (const auto& m : messages) {
        auto v = ulvaro::json::parse(m);
        if (!v || !v->is_array()) continue;
        for (const auto& b : v->items) out.push_back(static_cast<char>(b.uint_value));
    }
    return out;
}

// For example "ab" becomes `[97,98]`. A comma is placed before every byte except the first, which
// is told apart by `out` still holding only "[".
std::string byte_array(const std::string& text) {
    std::string out = "[";
    for (unsigned char c : text) {
        if (out.size() > 1) out += ',';
        out += std::to_string(c);
    }
    return out + "]";
}

// The session id is spliced in as raw JSON text, which is why `create_session` returns the id
// already serialised.
std::string write_args(const std::string& id, const std::string& text) {
    return R"({"sessionId":)" + id + R"(,"bytes":)" + byte_array(text) + "}";
}

// A session of sh running the script; its id as JSON text.
std::string create_session(HeadlessShell& app, int channel, const std::string& script) {
    // The script is JSON-quoted so that quotes and spaces in it survive; the session's output is
    // sent to the given channel number.
    auto id = app.call("pty_create",
                       R"({"options":{"command":"sh","args":["-c",)" + ulvaro::json::quote(script) +
                           R"(],"cols":80,"rows":24},"onOutput":{"channel":)" +
                           std::to_string(channel) + "}}",
                       10s);
    EXPECT_TRUE(id) << id.error();
    // On failure the check records the error and "null" is returned, so the test goes on with a
    // null id instead of crashing.
    return id.value_or("null");
}

bool output_has(HeadlessShell& app, int channel, const std::string& text) {
    auto msgs = app.wait_channel(
        channel, [&](const auto& m) { return output_of(m).find(text) != std::string::npos; }, 20s);
    // The output is checked again because `wait_channel` hands back whatever arrived, which may
    // not contain the text once the 20 s run out.
    return output_of(msgs).find(text) != std::string::npos;
}

TEST(PtyStall, AProgramThatStopsReadingStallsOnlyItsOwnInput) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    // `stty raw -echo` makes the terminal hold unread input without echoing it, and "ready" shows
    // the setting is in place before anything is written.
    const std::string stuck = create_session(app, 1, "stty raw -echo; echo ready; sleep 600");
    ASSERT_TRUE(output_has(app, 1, "ready")) << "the stalled program did not start";

    // Far more than the terminal's input buffer holds: this write cannot end.
    const long long big = app.send("pty_write", write_args(stuck, std::string(100'000, 'x')));

    // Everything else answers, each within seconds.
    EXPECT_EQ(app.call("pty_resize", R"({"sessionId":)" + stuck + R"(,"cols":100,"rows":30})", 10s)
                  .value_or("no answer to the resize of the stalled session"),
              "null");
    // `cat` copies its input to its output, so with echo off any text it prints must have come
    // through the write.
    const std::string other = create_session(app, 2, "stty raw -echo; echo ready; cat");
    ASSERT_TRUE(output_has(app, 2, "ready"));
    EXPECT_EQ(app.call("pty_write", write_args(other, "typed"), 10s).value_or("no answer"), "null");
    EXPECT_TRUE(output_has(app, 2, "typed")) << "keystrokes of another session did not arrive";
    EXPECT_EQ(app.call("pty_resize", R"({"sessionId":)" + other + R"(,"cols":90,"rows":20})", 10s)
                  .value_or("no answer"),
              "null");
    // A command that is not a pty command must also answer while the big write is pending.
    EXPECT_TRUE(app.call("get_config", "{}", 10s));
    // This is checked after every other call has returned, which shows that none of them waited
    // behind the blocked write.
    EXPECT_FALSE(app.answered(big)) << "the write should still wait on the stalled program";

    // pty_kill ends the stalled session at once, and its blocked write with it.
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":)" + stuck + "}", 10s).value_or("no answer"),
              "null");
    // Killing the session makes the blocked write fail with the terminal's I/O error instead of
    // waiting forever.
    EXPECT_EQ(app.reply(big, 10s).error(), "Input/output error (os error 5)");
    // The expected message shows the stalled session had id 1; once killed, writes to it are
    // refused.
    EXPECT_EQ(app.call("pty_write", write_args(stuck, "x"), 10s).error(), "no session 1");
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":)" + other + "}", 10s).value_or("no answer"),
              "null");
}

TEST(PtyStall, KeystrokesOfEachSessionArriveInOrder) {
    TempDir home;
    HeadlessShell app(home.path(), {{"NO_COLOR", "1"}});
    const std::string a = create_session(app, 1, "stty raw -echo; echo ready; cat");
    const std::string b = create_session(app, 2, "stty raw -echo; echo ready; cat");
    ASSERT_TRUE(output_has(app, 1, "ready"));
    ASSERT_TRUE(output_has(app, 2, "ready"));
    // Sent without waiting for answers, the two sessions interleaved.
    std::string want_a = "ready\n", want_b = "ready\n";
    // All 600 writes are sent before any reply is awaited, so they are in flight together,
    // alternating between the two sessions.
    std::vector<long long> calls;
    for (int i = 0; i < 300; ++i) {
        const std::string key_a = "a" + std::to_string(i) + ",",
                          key_b = "b" + std::to_string(i) + ",";
        want_a += key_a;
        want_b += key_b;
        calls.push_back(app.send("pty_write", write_args(a, key_a)));
        calls.push_back(app.send("pty_write", write_args(b, key_b)));
    }
    for (long long id : calls) EXPECT_EQ(app.reply(id, 20s).value_or("no answer"), "null");
    // The wait ends once the output is as long as expected; the equality check afterwards catches
    // bytes that arrived in the wrong order. Raw mode also turns off output processing, so echo's
    // newline arrives as a bare "\n".
    auto done = [](const std::string& want) {
        return [want](const auto& m) { return output_of(m).size() >= want.size(); };
    };
    EXPECT_EQ(output_of(app.wait_channel(1, done(want_a), 20s)), want_a);
    EXPECT_EQ(output_of(app.wait_channel(2, done(want_b), 20s)), want_b);
    // Each session is killed whatever its reply, so no `cat` outlives the test.
    for (const auto& id : {a, b}) app.call("pty_kill", R"({"sessionId":)" + id + "}", 10s);
}

}  // namespace
