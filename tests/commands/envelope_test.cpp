/*
 * Checks how a parsed request envelope is read: each of cmd, args, id and key may appear at most
 * once, and a repeat is refused by name. envelope_of renders the outcome as one comparable line.
 * The second test runs the headless binary with two requests on its input, to see the refusal come
 * back as an error reply while the next request is still answered.
 */
#include "commands/envelope.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/write.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;

namespace {

// What a shell takes from the envelope: "cmd=<name> args=<json> id=<json>
// key=<text>" with "-" for an absent member, or the error.
std::string envelope_of(std::string_view text) {
    auto v = json::parse(text);
    // Text that fails to parse gives a marker that no case expects, so a broken literal fails its
    // comparison.
    if (!v) return "unparsed";
    auto e = cmd::read_envelope(*v);
    if (!e) return e.error();
    // Members are shown as compact JSON, so a string member prints with its quotes and an absent
    // member prints as "-".
    auto show = [](const json::Value* m) { return m ? json::to_compact(*m) : std::string("-"); };
    return "cmd=" + show(e->cmd) + " args=" + show(e->args) + " id=" + show(e->id) +
           " key=" + show(e->key);
}

}  // namespace

// Duplicates are refused only for the four envelope members. Repeated unknown members, repeats
// inside args and a non-object body all read without error. A repeated key is refused even when
// its first value is null.
TEST(Envelope, EachMemberAtMostOnce) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"id":1,"cmd":"get_config","args":{},"key":"k"})",
         R"(cmd="get_config" args={} id=1 key="k")"},
        {R"({"cmd":"x","other":1,"other":2})", R"(cmd="x" args=- id=- key=-)"},
        {R"({"cmd":"x","args":{"a":1,"a":2}})", R"(cmd="x" args={"a":1,"a":2} id=- key=-)"},
        {R"([1,2])", "cmd=- args=- id=- key=-"},
        {R"({"cmd":"pty_kill","cmd":"port_kill"})", "duplicate field `cmd`"},
        {R"({"cmd":"x","args":{},"args":{"pid":1}})", "duplicate field `args`"},
        {R"({"id":1,"cmd":"x","id":2})", "duplicate field `id`"},
        {R"({"cmd":"x","key":"a","key":"b"})", "duplicate field `key`"},
        {R"({"cmd":"x","key":null,"key":"b"})", "duplicate field `key`"},
    };
    for (const auto& c : cases) EXPECT_EQ(envelope_of(c.text), c.expected) << c.text;
}

TEST(Envelope, HeadlessShellRefusesARepeatedCommandName) {
    test::TempDir home;
    // The path to the built headless shell comes from a build-time macro.
    const std::string binary = std::string(ULVARO_BINARY_DIR) + "/ulvaro-headless";
    platform::RunOptions options;
    options.stdin_data = R"({"id":1,"cmd":"no_such_command","cmd":"get_config"})"
                         "\n"
                         R"({"id":2,"cmd":"no_such_command"})"
                         "\n";
    // The shell is started through env so that XDG_DATA_HOME points it at the temporary folder;
    // the 60-second bound turns a shell that never ends into timed_out instead of a hung test.
    auto run =
        platform::run_program_within(std::chrono::seconds(60), "env",
                                     {"XDG_DATA_HOME=" + home.path().string(), binary}, options);
    ASSERT_TRUE(run) << run.error();
    ASSERT_FALSE(run->timed_out) << "the headless shell did not end with its input";
    // The refused line is answered with a null id, and no reply containing "ok" may appear, so
    // neither command name ran.
    EXPECT_NE(run->out.find(R"({"id":null,"err":"duplicate field `cmd`"})"), std::string::npos)
        << run->out;
    EXPECT_EQ(run->out.find(R"("ok":)"), std::string::npos) << "a command ran: " << run->out;
    EXPECT_NE(run->out.find(R"({"id":2,"err":"Command no_such_command not found"})"),
              std::string::npos)
        << run->out;
}
