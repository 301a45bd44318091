/*
 * Checks how the command layer reads typed arguments out of a call's JSON body, and how dispatch
 * matches names and reports argument errors. make_call builds a Call from a name and JSON text.
 * read_kind turns one Args accessor's result into an empty string or its error text, so a table of
 * cases can compare accessor outcomes as strings. The Dispatch tests go through dispatch_command
 * and command_table with a default-constructed AppHandle, so they only show behaviour reached
 * before a handler needs any state.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/call.hpp"
#include "commands/dispatch.hpp"
#include "json/parse.hpp"

using namespace ulvaro;
using namespace ulvaro::cmd;

namespace {

// Dereferences the parse result unchecked, so every caller must pass JSON text that parses; each
// test here passes literals.
Call make_call(std::string name, std::string_view args_json) {
    Call c;
    c.name = std::move(name);
    c.body = *json::parse(args_json);
    return c;
}

// Reads one argument of the given kind; "" on success, else the error.
std::string read_kind(const Args& a, std::string_view kind, std::string_view key) {
    // Success collapses to "" whatever the accessor's value type, so one string comparison covers
    // accessors that return text, integers, booleans, byte lists or JSON values.
    auto err = [](const auto& r) { return r ? std::string() : r.error(); };
    if (kind == "text") return err(a.text(key));
    if (kind == "optional text") return err(a.optional_text(key));
    if (kind == "u16") return err(a.u16(key));
    if (kind == "optional u16") return err(a.optional_u16(key));
    if (kind == "u32") return err(a.u32(key));
    if (kind == "i64") return err(a.i64(key));
    if (kind == "boolean") return err(a.boolean(key));
    if (kind == "bytes") return err(a.bytes(key));
    if (kind == "value") return err(a.value(key));
    // An unrecognised kind records a test failure but also returns a non-empty marker, so the
    // calling case fails its comparison instead of passing as accepted.
    ADD_FAILURE() << "unknown kind " << kind;
    return "?";
}

}  // namespace

TEST(ArgumentKinds, AcceptAndReject) {
    struct Case {
        const char* kind;
        const char* args;
        const char* reason;  // after "invalid args `k` for command `cmd`: "; nullptr: accepted
    };
    // Each integer kind is probed at its edge and one past it. For example, u16 takes 65535 but
    // reports 70000, and u32 takes 4294967295 but reports 4294967296. The text for a non-numeric
    // value names its JSON type, and a missing required key gets its own message naming the
    // command.
    const Case cases[] = {
        {"u16", R"({"k":0})", nullptr},
        {"u16", R"({"k":65535})", nullptr},
        {"u16", R"({"k":70000})", "invalid value: integer `70000`, expected u16"},
        {"u16", R"({"k":-1})", "invalid value: integer `-1`, expected u16"},
        {"u16", R"({"k":1.5})", "invalid type: floating point `1.5`, expected u16"},
        {"u16", R"({"k":"80"})", "invalid type: string \"80\", expected u16"},
        {"u16", R"({"k":null})", "invalid type: null, expected u16"},
        {"u16", R"({})", "command cmd missing required key k"},
        {"optional u16", R"({"k":null})", nullptr},
        {"optional u16", R"({})", nullptr},
        {"optional u16", R"({"k":70000})", "invalid value: integer `70000`, expected u16"},
        {"u32", R"({"k":4294967295})", nullptr},
        {"u32", R"({"k":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"i64", R"({"k":-9223372036854775808})", nullptr},
        {"i64", R"({"k":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"text", R"({"k":""})", nullptr},
        {"text", R"({"k":5})", "invalid type: integer `5`, expected a string"},
        {"text", R"({"k":null})", "invalid type: null, expected a string"},
        {"optional text", R"({"k":null})", nullptr},
        {"optional text", R"({})", nullptr},
        {"optional text", R"({"k":true})", "invalid type: boolean `true`, expected a string"},
        {"boolean", R"({"k":false})", nullptr},
        {"boolean", R"({"k":0})", "invalid type: integer `0`, expected a boolean"},
        {"bytes", R"({"k":[0,255]})", nullptr},
        {"bytes", R"({"k":[]})", nullptr},
        {"bytes", R"({"k":[1,256]})", "invalid value: integer `256`, expected u8"},
        {"bytes", R"({"k":"hi"})", "invalid type: string \"hi\", expected a sequence"},
        {"value", R"({"k":null})", nullptr},
        {"value", R"({})", "command cmd missing required key k"},
        // A body that is JSON but not an object reads as if every key were missing.
        {"text", R"([1])", "command cmd missing required key k"},
        {"optional text", R"("x")", nullptr},
    };
    // Each case gets a fresh Call named "cmd", so the expected text is the fixed prefix naming key
    // k and command cmd, followed by the case's reason; a null reason means read_kind must return
    // "".
    for (const Case& c : cases) {
        const Call call = make_call("cmd", c.args);
        const std::string got = read_kind(Args(call), c.kind, "k");
        const std::string want =
            c.reason ? std::string("invalid args `k` for command `cmd`: ") + c.reason : "";
        EXPECT_EQ(got, want) << c.kind << " " << c.args;
    }
}

// An optional accessor returns a successful result holding nullopt both for an explicit null and
// for an absent key, and the plain value once the key is set; the unchecked * relies on each of
// these being a success.
TEST(ArgumentKinds, OptionalNullAndMissingAreAlike) {
    const Call with_null = make_call("history_search", R"({"cwd":null})");
    const Call missing = make_call("history_search", R"({})");
    EXPECT_EQ(*Args(with_null).optional_text("cwd"), std::nullopt);
    EXPECT_EQ(*Args(missing).optional_text("cwd"), std::nullopt);
    EXPECT_EQ(*Args(with_null).optional_u16("targetPort"), std::nullopt);
    const Call set = make_call("x", R"({"cwd":"/tmp","targetPort":22})");
    EXPECT_EQ(*Args(set).optional_text("cwd"), "/tmp");
    EXPECT_EQ(*Args(set).optional_u16("targetPort"), 22);
}

// A raw-bytes body instead of JSON makes every listed accessor fail with one message naming the
// key and the command, whichever kind is asked for.
TEST(ArgumentKinds, RawByteBodyFailsEveryKind) {
    Call call;
    call.name = "pty_write";
    call.body = RawBytes{"\x01\x02"};
    const std::string want =
        "invalid args `sessionId` for command `pty_write`: command pty_write expected a value "
        "for key sessionId but the IPC call used a bytes payload";
    for (const char* kind : {"text", "optional text", "u16", "optional u16", "bytes", "value"})
        EXPECT_EQ(read_kind(Args(call), kind, "sessionId"), want) << kind;
}

// Reading a value keeps object members in their written order and keeps a number's text as
// written, so "1.50" is not turned into 1.5.
TEST(ArgumentKinds, ValueIsPassedUnchanged) {
    const Call call = make_call("set_config", R"({"partial":{"b":1.50,"a":[true]}})");
    auto v = Args(call).value("partial");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->members.size(), 2u);
    EXPECT_EQ(v->members[0].first, "b");
    EXPECT_EQ(v->members[0].second.text, "1.50");
}

// dispatch_command gives an empty result for an unknown name, which is distinct from a failed
// reply. A change of case, a leading or trailing space, a prefix, the empty name and an unrelated
// word all miss. not_found_text is checked against plain concatenation of the name.
TEST(Dispatch, NamesMatchAsWholeBytes) {
    AppHandle app;
    for (const char* name : {"PTY_WRITE", "pty_write ", "pty_writ", " pty_write", "", "foo"}) {
        Call call = make_call(name, "{}");
        call.app = &app;
        EXPECT_FALSE(dispatch_command(call)) << '"' << name << '"';
        EXPECT_EQ(not_found_text(name), std::string("Command ") + name + " not found");
    }
}

// Several cases carry more than one bad argument, and the reported error names the first one the
// command reads: cols 70000 is reported before rows -1, and a missing sessionId before bytes.
TEST(Dispatch, FirstFailingArgumentInTableOrder) {
    AppHandle app;
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"pty_write", R"({"bytes":[1]})",
         "invalid args `sessionId` for command `pty_write`: command pty_write missing required "
         "key sessionId"},
        {"pty_write", R"({"sessionId":"s","bytes":[256]})",
         "invalid args `bytes` for command `pty_write`: invalid value: integer `256`, expected u8"},
        {"pty_write", R"({"sessionId":"s","bytes":"ls"})",
         "invalid args `bytes` for command `pty_write`: invalid type: string \"ls\", expected a "
         "sequence"},
        {"pty_resize", R"({})",
         "invalid args `sessionId` for command `pty_resize`: command pty_resize missing required "
         "key sessionId"},
        {"pty_resize", R"({"sessionId":"s","cols":70000,"rows":-1})",
         "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected "
         "u16"},
        {"pty_resize", R"({"sessionId":"s","cols":-1})",
         "invalid args `cols` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
    };
    for (const Case& c : cases) {
        // GTEST_SKIP ends the whole test at the first unregistered name, so the remaining cases
        // are not run either.
        if (!find_command(c.name)) GTEST_SKIP() << c.name << " is not registered in this build";
        Call call = make_call(c.name, c.args);
        call.app = &app;  // no state objects: a failing argument must not reach one
        // The outer result must be engaged, meaning the command was found, and the inner reply
        // must be a failure whose text is compared exactly.
        auto reply = dispatch_command(call);
        ASSERT_TRUE(reply) << c.name;
        ASSERT_FALSE(*reply) << c.name << " " << c.args;
        EXPECT_EQ(reply->error(), c.error);
    }
}

// Inserting each name into a set reports any name listed twice; each entry must also carry a
// non-null handler.
TEST(Dispatch, TableHasUniqueNames) {
    std::set<std::string_view> names;
    for (const CommandDef& d : command_table()) {
        EXPECT_TRUE(names.insert(d.name).second) << d.name;
        EXPECT_NE(d.handler, nullptr) << d.name;
    }
}
