/*
 * Checks that a JSON list of {key, cmd, args} questions is answered up front as one object that
 * maps each key to the reply its command would give. It also checks that the bridge script carries
 * those answers beside the IPC key. Before each test the fixture points XDG_DATA_HOME at a fresh
 * temporary directory.
 */
#include "shell/early_answers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/dispatch.hpp"
#include "config/model.hpp"
#include "json/parse.hpp"
#include "shell/bridge.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::shell {
namespace {

// The commands find their files below $XDG_DATA_HOME/Ulvaro.
class EarlyAnswers : public testing::Test {
protected:
    // Overwrite flag 1 replaces any value inherited from the outer environment, for the whole
    // process.
    void SetUp() override { ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1); }
    cmd::AppHandle app_;

private:
    test::TempDir home_;
};

TEST_F(EarlyAnswers, EachKeyGetsTheReplyTheWireWouldCarry) {
    // Five questions give four answers: the last has no key and is dropped, while bad args and an
    // unknown command still get an err reply under their key.
    const std::string text = early_answers(
        R"([{"key":"get_config {}","cmd":"get_config","args":{}},)"
        R"({"key":"fonts","cmd":"fonts_unknown","args":{"families":["Ulvaro Nowhere Sans"]}},)"
        R"({"key":"bad","cmd":"fonts_unknown","args":{"families":"Ulvaro Nowhere Sans"}},)"
        R"({"key":"gone","cmd":"no_such_command","args":{}},)"
        R"({"cmd":"get_config","args":{}}])",
        &app_);
    auto answers = json::parse(text);
    ASSERT_TRUE(answers && answers->is_object()) << text;
    ASSERT_EQ(answers->members.size(), 4u) << text;

    EXPECT_EQ(json::parse(ok_reply(config::write_app_config_json(config::default_app_config()))),
              *answers->find("get_config {}"));
    EXPECT_EQ(*json::parse(R"({"ok":["Ulvaro Nowhere Sans"]})"), *answers->find("fonts"));
    // Passing families as a string instead of a list gives an error text that names the argument.
    const json::Value* bad = answers->find("bad")->find("err");
    ASSERT_TRUE(bad && bad->is_string()) << text;
    EXPECT_NE(bad->text.find("families"), std::string::npos) << bad->text;
    EXPECT_EQ(answers->find("gone")->find("err")->text, cmd::not_found_text("no_such_command"));
}

TEST_F(EarlyAnswers, AListThatCannotBeReadGetsNoAnswers) {
    // Empty text, a cut-off array, a single object and an array of non-objects all yield the empty
    // object.
    for (const char* questions : {"", "[", R"({"key":"a","cmd":"get_config"})", "[1,\"a\",null]"})
        EXPECT_EQ(early_answers(questions, &app_), "{}") << questions;
}

TEST(EarlyBridge, CarriesTheAnswersBesideTheKey) {
    // The answers text is inserted verbatim as an object literal while the key is quoted, and the
    // property is neither writable nor configurable.
    EXPECT_EQ(bridge_script("k", R"({"get_config {}":{"ok":1}})"),
              "Object.defineProperty(window,'__ULVARO_IPC__',{value:{key:\"k\",early:"
              "{\"get_config {}\":{\"ok\":1}}},writable:false,configurable:false});");
}

}  // namespace
}  // namespace ulvaro::shell
