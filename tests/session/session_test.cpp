/*
 * Exercises the session snapshot reader, its validator, the compact and pretty writers, and the
 * session_save and session_load commands. Small builders assemble snapshot JSON as strings. read
 * only parses, while validation parses and then runs validate_session, turning the outcome into
 * "ok" or the first message. The SessionFiles fixture points XDG_DATA_HOME at a fresh temporary
 * directory for each test and restores it afterwards. It sends every command through the
 * dispatcher with one AppHandle, so saves and loads within a test share the same session file,
 * backup and temporary paths.
 */
#include "session/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands/dispatch.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro {
namespace {

namespace fs = std::filesystem;
using session::SessionSnapshot;

// Writes only kind and id; every other leaf field is left to the reader's defaults, which the
// array-form test shows filled in.
std::string leaf(const std::string& id) {
    return R"({"kind":"leaf","id":)" + json::quote(id) + "}";
}

// Ratios and children are raw JSON list bodies spliced in unchecked, so a case can pair "1,1,1"
// with two children or pass bare numbers that the reader must convert.
std::string split(const std::string& id, const std::string& dir, const std::string& ratios,
                  const std::string& children) {
    return R"({"kind":"split","id":)" + json::quote(id) + R"(,"direction":)" + json::quote(dir) +
           R"(,"ratios":[)" + ratios + R"(],"children":[)" + children + "]}";
}

// Every tab gets title "t" and active pane "p", which is the leaf id most cases use.
std::string tab(const std::string& id, const std::string& root) {
    return R"({"id":)" + json::quote(id) + R"(,"title":"t","rootPane":)" + root +
           R"(,"activePaneId":"p"})";
}

// An empty tabs string yields "tabs":[], the no-tabs case; version defaults to 1, the only one the
// cases accept.
std::string snapshot(const std::string& tabs, int version = 1) {
    return R"({"version":)" + std::to_string(version) + R"(,"tabs":[)" + tabs + "]}";
}

// Splits nested so that the deepest leaf lies at `depth`.
std::string chain(int depth) {
    // Built from the inside out: for depth 2 the leaf p sits in split s1 beside q, and s1 sits in
    // s0 beside another q, so p is two splits down; depth 0 returns the bare leaf. Each split has
    // two children and ratios "1,1", so only the depth can fail, and the repeated q ids still pass
    // in the depth 32 case.
    std::string node = leaf("p");
    for (int d = depth - 1; d >= 0; --d)
        node = split("s" + std::to_string(d), "row", "1,1", node + "," + leaf("q"));
    return node;
}

std::string tabs_n(int n) {
    std::string out;
    // Ids run t0 to t(n-1), so n tabs never trip the duplicate-id check; the comma is left off
    // before the first.
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + tab("t" + std::to_string(i), leaf("p"));
    return out;
}

// Parses only; validation is separate, so reader errors come back here unchanged.
Result<SessionSnapshot> read(const std::string& text) {
    return session::parse_snapshot(text);
}

std::string validation(const std::string& text) {
    auto s = read(text);
    // A reader error throws rather than returning a message, so a case meant for the validator
    // fails loudly if its text never parses.
    if (!s) throw std::runtime_error(s.error());
    auto v = session::validate_session(*s);
    return v ? "ok" : v.error();
}

// The cases pin the order of checks as well as their messages: version comes before tab count,
// each tab's tree before a later tab's duplicate id, a split's id and direction before its child
// count, and its ratios before its children's pane ids.
TEST(SessionValidate, FirstFailingMessageWins) {
    struct Case {
        std::string name, text, message;
    };
    // Limits seen here: 100 tabs pass and 101 fail, a leaf 32 splits down passes and 33 fails. Tab
    // ids are compared exactly, so "a" and "a " differ, yet an id of only a space and an
    // ideographic space counts as empty. Direction is case-sensitive, zero, negative and 1e39
    // ratios are rejected, and integer ratios are accepted.
    const Case cases[] = {
        {"version 2", snapshot(tab("a", leaf("p")), 2), "unsupported session version 2"},
        {"version before tab count", snapshot(tabs_n(101), 2), "unsupported session version 2"},
        {"100 tabs", snapshot(tabs_n(100)), "ok"},
        {"101 tabs", snapshot(tabs_n(101)), "session contains too many tabs"},
        {"duplicate tab id", snapshot(tab("a", leaf("p")) + "," + tab("a", leaf("p"))),
         "session contains an empty or duplicate tab id"},
        {"ids differ by a trailing space",
         snapshot(tab("a", leaf("p")) + "," + tab("a ", leaf("p"))), "ok"},
        {"blank tab id", snapshot(tab(" \u3000", leaf("p"))),
         "session contains an empty or duplicate tab id"},
        {"depth 32", snapshot(tab("a", chain(32))), "ok"},
        {"depth 33", snapshot(tab("a", chain(33))), "session layout is nested too deeply"},
        {"blank pane id", snapshot(tab("a", leaf("\t"))), "pane id cannot be empty"},
        {"one child", snapshot(tab("a", split("s", "row", "1", leaf("p")))),
         "split children and ratios are inconsistent"},
        {"three ratios",
         snapshot(tab("a", split("s", "row", "1,1,1", leaf("p") + "," + leaf("q")))),
         "split children and ratios are inconsistent"},
        {"direction Row", snapshot(tab("a", split("s", "Row", "1,1", leaf("p") + "," + leaf("q")))),
         "split id or direction is invalid"},
        {"blank split id", snapshot(tab("a", split(" ", "row", "1", leaf("p")))),
         "split id or direction is invalid"},
        {"zero ratio",
         snapshot(tab("a", split("s", "column", "0.5,0", leaf("p") + "," + leaf("q")))),
         "split ratio is invalid"},
        {"negative ratio",
         snapshot(tab("a", split("s", "row", "-1,2", leaf("p") + "," + leaf("q")))),
         "split ratio is invalid"},
        {"infinite ratio",
         snapshot(tab("a", split("s", "row", "1e39,2", leaf("p") + "," + leaf("q")))),
         "split ratio is invalid"},
        {"ratios before children",
         snapshot(tab("a", split("s", "row", "1,0", leaf("") + "," + leaf("q")))),
         "split ratio is invalid"},
        {"integer ratios",
         snapshot(tab("a", split("s", "row", "3,7", leaf("p") + "," + leaf("q")))), "ok"},
        {"tree before later duplicate id",
         snapshot(tab("a", leaf(" ")) + "," + tab("a", leaf("p"))), "pane id cannot be empty"},
        {"no tabs", snapshot(""), "ok"},
    };
    // Each failure is tagged with its case name, and every case runs even after one fails.
    for (const auto& c : cases) EXPECT_EQ(validation(c.text), c.message) << c.name;
}

// The snapshot may be a three-element array of version, tabs and active tab id; a tab an array of
// id, title, root and active pane; leaves and splits arrays led by their kind, a leaf taking its
// optional fields in order. In object form kind may follow other fields, and unknown fields,
// however nested, are dropped. Missing leaf fields default to an empty session id, nulls, an empty
// argument list and false flags.
TEST(SessionRead, ArrayFormsKindAnywhereAndLeafDefaults) {
    auto s =
        read(R"([1,[["t","title",["leaf","p"],"p"],)"
             R"({"rootPane":{"id":"x","direction":"row","ratios":[1,2],"kind":"split",)"
             R"("children":[{"id":"c1","zoomed":true,"kind":"leaf"},["split","s2","column",[1,1],)"
             R"([["leaf","a","sid","n","cmd",["-l"],"/","T",true,false],["leaf","b"]]]]},)"
             R"("id":"u","title":"","activePaneId":"","unknown":{"deep":[1]}}],null])");
    ASSERT_TRUE(s) << s.error();
    // The compact writer emits every field in a fixed order whatever the input order, and ratios
    // read as integers 1 and 2 come back as 1.0 and 2.0.
    EXPECT_EQ(
        session::to_compact_json(*s),
        R"({"version":1,"tabs":[{"id":"t","title":"title","rootPane":{"kind":"leaf","id":"p",)"
        R"("sessionId":"","profileName":null,"profileCommand":null,"profileArgs":[],"cwd":null,)"
        R"("titleOverride":null,"locked":false,"zoomed":false},"activePaneId":"p"},)"
        R"({"id":"u","title":"","rootPane":{"kind":"split","id":"x","direction":"row",)"
        R"("ratios":[1.0,2.0],"children":[{"kind":"leaf","id":"c1","sessionId":"",)"
        R"("profileName":null,"profileCommand":null,"profileArgs":[],"cwd":null,)"
        R"("titleOverride":null,"locked":false,"zoomed":true},{"kind":"split","id":"s2",)"
        R"("direction":"column","ratios":[1.0,1.0],"children":[{"kind":"leaf","id":"a",)"
        R"("sessionId":"sid","profileName":"n","profileCommand":"cmd","profileArgs":["-l"],)"
        R"("cwd":"/","titleOverride":"T","locked":true,"zoomed":false},{"kind":"leaf",)"
        R"("id":"b","sessionId":"","profileName":null,"profileCommand":null,"profileArgs":[],)"
        R"("cwd":null,"titleOverride":null,"locked":false,"zoomed":false}]}]},)"
        R"("activePaneId":""}],"activeTabId":null})");
}

// Structural problems are reported by the reader itself, before validation. Version must be an
// integer in 32-bit unsigned range, so -1, 1.0 and 2^32 fail. The array form needs exactly three
// elements. Anything after the value fails, column 25 being the x after the 23-character object
// and a space, and empty input reports column 0.
TEST(SessionRead, MalformedRecordsAreReaderErrors) {
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {snapshot(tab("a", R"({"id":"p"})")), "missing field `kind`"},
        {snapshot(tab("a", R"({"kind":"pane","id":"p"})")),
         "unknown variant `pane`, expected `leaf` or `split`"},
        {snapshot(tab("a", R"({"kind":"leaf","kind":"leaf","id":"p"})")), "duplicate field `kind`"},
        {snapshot(tab("a", R"({"kind":"leaf","id":"p","id":"q"})")), "duplicate field `id`"},
        {snapshot(tab("a", R"({"kind":"leaf"})")), "missing field `id`"},
        {snapshot(tab("a", R"({"kind":"leaf","id":"p","locked":1})")),
         "invalid type: integer `1`, expected a boolean"},
        {R"({"version":-1,"tabs":[]})", "invalid value: integer `-1`, expected u32"},
        {R"({"version":1.0,"tabs":[]})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"version":4294967296,"tabs":[]})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"version":1})", "missing field `tabs`"},
        {R"([1,[]])", "invalid length 2, expected struct SessionSnapshot with 3 elements"},
        {R"({"version":1,"tabs":[]} x)", "trailing characters at line 1 column 25"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto s = read(c.text);
        // ASSERT stops before error() would be read from a result that parsed.
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error(), c.error) << c.text;
    }
}

TEST(SessionRead, NestingLimitIs127Levels) {
    // The brackets sit in an unknown field, which still counts toward the limit: nested(127) holds
    // 126 arrays inside the object.
    auto nested = [](int levels) {  // the snapshot object itself is one level
        return R"({"version":1,"tabs":[],"x":)" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(read(nested(127)));
    auto deep = read(nested(128));
    ASSERT_FALSE(deep);
    // Only the phrase is checked, not where it falls in the message.
    EXPECT_NE(deep.error().find("recursion limit exceeded"), std::string::npos);
}

// The pretty form indents by two spaces, puts each array element on its own line, escapes the
// quote in the tab id, keeps empty arrays as [] and writes absent values as null. The text ends at
// the closing brace, with no newline after it.
TEST(SessionWrite, PrettyFileForm) {
    auto s = read(snapshot(tab("a\"b", split("s", "row", "3,0.1,0.30000001",
                                             leaf("p") + "," + leaf("q") + "," + leaf("r")))));
    ASSERT_TRUE(s) << s.error();
    // Set after parsing, on the split's first child, so the writer sees a non-ASCII character and
    // a control byte the builders never produce; std::get throws if the root or child kind
    // differs.
    std::get<session::SessionLeaf>(
        std::get<session::SessionSplit>(s->tabs[0].root_pane.node).children[0].node)
        .profile_args = {"-l", "\u00e9\x01"};
    const std::string text = session::to_pretty_json(*s);
    EXPECT_TRUE(
        text.starts_with("{\n"
                         "  \"version\": 1,\n"
                         "  \"tabs\": [\n"
                         "    {\n"
                         "      \"id\": \"a\\\"b\",\n"
                         "      \"title\": \"t\",\n"
                         "      \"rootPane\": {\n"
                         "        \"kind\": \"split\",\n"
                         "        \"id\": \"s\",\n"))
        << text;
    // Ratio 3 is written as 3.0 and 0.30000001 as 0.3.
    EXPECT_NE(text.find("        \"ratios\": [\n          3.0,\n          0.1,\n          0.3\n"
                        "        ],\n"),
              std::string::npos)
        << text;
    // The é is written as raw bytes, while the control byte 0x01 becomes an escaped u0001
    // sequence.
    EXPECT_NE(
        text.find("\"profileArgs\": [\n              \"-l\",\n              \"\u00e9\\u0001\"\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\"profileArgs\": [],"), std::string::npos);
    EXPECT_NE(text.find("\"titleOverride\": null,"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n  ],\n  \"activeTabId\": null\n}")) << text;
}

// Each test gets its own data directory through XDG_DATA_HOME, which session_path follows. Members
// are built in declaration order, so dir_ exists before the constructor body sets the variable,
// and the destructor body restores it before dir_ is destroyed.
class SessionFiles : public ::testing::Test {
protected:
    SessionFiles() {
        const char* old = std::getenv("XDG_DATA_HOME");
        // The optional keeps unset apart from set-to-empty, so the destructor restores exactly the
        // prior state.
        old_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    }
    ~SessionFiles() override {
        if (old_)
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Arguments are parsed here, so malformed test JSON throws; the dispatch result is
    // dereferenced directly, and the Reply holds either the result's JSON text or an error
    // message.
    cmd::Reply call(const std::string& name, const std::string& args) {
        auto body = json::parse(args);
        if (!body) throw std::runtime_error(body.error());
        cmd::Call c{name, *body, &app_, {}};
        return *cmd::dispatch_command(c);
    }
    cmd::Reply save(const std::string& snap) {
        // The snapshot goes in as raw JSON, so shapes the reader rejects reach the command's own
        // argument reader.
        return call("session_save", R"({"snapshot":)" + snap + "}");
    }
    fs::path file(const std::string& suffix = "") const {
        // The command's file; the suffixes ".bak" and ".tmp" name the backup and the temporary.
        return dir_.path() / "Ulvaro" / ("session.json" + suffix);
    }

    test::TempDir dir_;
    cmd::AppHandle app_;
    std::optional<std::string> old_;
};

// No file loads as JSON null, but an empty file is a parse error and a layout the validator
// rejects reports its message; the last file, with a stray byte and missing fields, fails with no
// message checked.
TEST_F(SessionFiles, LoadWithoutFileIsNullAndEmptyFileIsAnError) {
    EXPECT_EQ(session::session_path(), file());
    EXPECT_EQ(*call("session_load", "{}"), "null");
    test::write_file(file(), "");
    EXPECT_EQ(call("session_load", "{}").error(), "EOF while parsing a value at line 1 column 0");
    test::write_file(file(), snapshot(tab("a", leaf(""))));
    EXPECT_EQ(call("session_load", "{}").error(), "pane id cannot be empty");
    test::write_file(file(), "{\"version\":1,\"tabs\":[{\"id\":\"\xff\"}]}");
    EXPECT_FALSE(call("session_load", "{}"));
}

// The first save writes only session.json, in the pretty form; the second moves that text to .bak.
// A load returns the compact form, which drops the unknown extra field.
TEST_F(SessionFiles, SaveCreatesThenBacksUpAndLeavesNoTemporary) {
    const std::string first = snapshot(tab("one", leaf("p")));
    const std::string second = snapshot(tab("two", R"({"kind":"leaf","id":"q","extra":1})"));
    EXPECT_EQ(*save(first), "null");
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(file(".bak")));
    EXPECT_FALSE(fs::exists(file(".tmp")));
    const std::string first_text = test::read_file(file());
    EXPECT_EQ(first_text, session::to_pretty_json(*read(first)));

    EXPECT_EQ(*save(second), "null");
    EXPECT_EQ(test::read_file(file(".bak")), first_text);
    EXPECT_FALSE(fs::exists(file(".tmp")));
    auto loaded = call("session_load", "{}");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, session::to_compact_json(*read(second)));
    EXPECT_EQ(loaded->find("extra"), std::string::npos);
}

// Neither a validator failure nor a reader failure changes the file or the backup; reader failures
// are wrapped with the argument and command names.
TEST_F(SessionFiles, InvalidSnapshotTouchesNothing) {
    ASSERT_TRUE(save(snapshot(tab("one", leaf("p")))));
    ASSERT_TRUE(save(snapshot(tab("two", leaf("p")))));
    const std::string cur = test::read_file(file()), bak = test::read_file(file(".bak"));
    EXPECT_EQ(save(snapshot(tab("x", leaf("p")), 3)).error(), "unsupported session version 3");
    EXPECT_EQ(save(R"({"version":1})").error(),
              "invalid args `snapshot` for command `session_save`: missing field `tabs`");
    EXPECT_EQ(test::read_file(file()), cur);
    EXPECT_EQ(test::read_file(file(".bak")), bak);
    EXPECT_FALSE(fs::exists(file(".tmp")));
}

TEST_F(SessionFiles, FailedRenameEndsTheSaveAndLeavesNoTemporary) {
    // A non-empty directory where the file should be: copying it fails (ignored),
    // renaming over it fails (the answer).
    fs::create_directories(file() / "inside");
    auto r = save(snapshot(tab("one", leaf("p"))));
    ASSERT_FALSE(r);
    // The message carries the system's text and error number.
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    // One entry, the blocking directory itself: no backup and no temporary remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
              1);

    fs::remove_all(file());
    // With the obstacle gone the next save succeeds, so the failure left nothing behind that
    // blocks it.
    EXPECT_EQ(*save(snapshot(tab("two", leaf("p")))), "null");
    EXPECT_FALSE(fs::exists(file(".tmp")));
}

// A second thread stats the path in a tight loop during 200 saves and counts each failed stat, so
// zero shows every save replaces the file with no moment in which the path is absent.
TEST_F(SessionFiles, TheFileIsNeverMissingWhileSavesReplaceIt) {
    ASSERT_TRUE(save(snapshot(tab("zero", leaf("p")))));
    // Atomics because the watcher reads done and bumps missing while the main thread runs.
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread watcher([&] {
        struct stat st {};
        while (!done)
            if (::stat(file().c_str(), &st) != 0) ++missing;
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(save(snapshot(tab("t" + std::to_string(i), leaf("p")))));
    done = true;
    watcher.join();
    EXPECT_EQ(missing, 0);
}

// Load falls back to the backup when the current file is empty, cut off, holds a stray byte, or is
// gone.
TEST_F(SessionFiles, LoadFallsBackToTheBackup) {
    const std::string first = snapshot(tab("one", leaf("p")));
    ASSERT_TRUE(save(first));
    ASSERT_TRUE(save(snapshot(tab("two", leaf("p")))));
    const std::string previous = session::to_compact_json(*read(first));
    // A save killed between the steps, or a file cut short: the last layout
    // that was whole.
    for (const char* current : {"", "{\"version\":1,\"tabs\":[", "\xff"}) {
        test::write_file(file(), current);
        // Each case yields the first snapshot, the one the second save moved to .bak.
        EXPECT_EQ(*call("session_load", "{}"), previous) << current;
    }
    fs::remove(file());
    EXPECT_EQ(*call("session_load", "{}"), previous);
    // Nothing whole anywhere: the file's own error, or null without one.
    test::write_file(file(".bak"), "[");
    test::write_file(file(), "");
    EXPECT_EQ(call("session_load", "{}").error(), "EOF while parsing a value at line 1 column 0");
    fs::remove(file());
    EXPECT_EQ(*call("session_load", "{}"), "null");
}

// A regular file named Ulvaro stands where the data directory must go; an empty snapshot is valid,
// so the error comes from the file system.
TEST_F(SessionFiles, UncreatableDataDirectoryIsAFileSystemError) {
    test::write_file(dir_.path() / "Ulvaro", "not a directory");
    auto r = save(snapshot(""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace ulvaro
