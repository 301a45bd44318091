/*
 * Checks what the PTY session commands write to the log file. Each test points XDG_DATA_HOME at a
 * fresh temporary directory and sets NO_COLOR before init_logging, then drives pty_create and
 * pty_kill through PtyApp and reads Ulvaro/logs/ulvo.log back from that directory. The "created"
 * entry is cut from its first character up to the next newline, so the field checks apply to that
 * one line and not to the whole log.
 */
#include <cstdlib>

#include "logging/logger.hpp"
#include "platform/process.hpp"
#include "pty_support.hpp"
#include "support/temp_dir.hpp"

using namespace ulvaro;
using test::CollectingChannel;
using test::PtyApp;

TEST(PtyLog, CreateAndKillAreLoggedOnce) {
    test::TempDir data;
    // The environment is set before init_logging because the log file is then expected under this
    // directory.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    logging::init_logging();
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    auto id = app.create(R"({"command":"sleep","args":["30"],"cols":80,"rows":24})", out);
    ASSERT_TRUE(id) << id.error();
    const std::string sid = PtyApp::unquote(*id);
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":)" + *id + "}").value(), "null");
    // A second kill of the same id still answers null, and the check at the end demands exactly
    // one "killed" entry, so repeating a kill must not log again.
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":)" + *id + "}").value(), "null");

    auto log = test::read_file(data / "Ulvaro/logs/ulvo.log");
    auto created = log.find("PTY session created");
    ASSERT_NE(created, std::string::npos) << log;
    // If no newline follows, the length wraps to a huge count and substr simply stops at the end
    // of the log.
    auto line = log.substr(created, log.find('\n', created) - created);
    EXPECT_NE(line.find("session_id=" + sid), std::string::npos) << line;
    // The logged command is the resolved program path, and the trailing space makes sure the path
    // ends there.
    EXPECT_NE(line.find("command=" + platform::resolve_program("sleep")->string() + " "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("ms_since_start="), std::string::npos) << line;
    EXPECT_NE(log.find("ulvaro_lib::pty"), std::string::npos) << log;
    auto killed = log.find("PTY session killed");
    ASSERT_NE(killed, std::string::npos) << log;
    // Searching again from one past the first hit finds any second "killed" entry.
    EXPECT_EQ(log.find("PTY session killed", killed + 1), std::string::npos) << log;
}

// A default name that stands for the user's shell is logged as that shell.
TEST(PtyLog, CreatedNamesTheProgramStarted) {
    test::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    // With SHELL set to /bin/sh, the default name given below must be logged as /bin/sh, and the
    // name as asked for must not appear.
    setenv("SHELL", "/bin/sh", 1);
    logging::init_logging();
    PtyApp app;
    auto out = std::make_shared<CollectingChannel>();
    auto id = app.create(R"({"command":"powershell.exe","args":[],"cols":80,"rows":24})", out);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(app.call("pty_kill", R"({"sessionId":)" + *id + "}").value(), "null");

    auto log = test::read_file(data / "Ulvaro/logs/ulvo.log");
    auto created = log.find("PTY session created");
    ASSERT_NE(created, std::string::npos) << log;
    auto line = log.substr(created, log.find('\n', created) - created);
    EXPECT_NE(line.find("command=/bin/sh "), std::string::npos) << line;
    EXPECT_EQ(line.find("powershell"), std::string::npos) << line;
}
