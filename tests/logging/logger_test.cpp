#include "logging/logger.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "core/panic.hpp"
#include "logging/log.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace ulvaro;

// The process-wide logger can be set up once; this one test owns it.
TEST(Logger, WholePathFromEventsToTheFile) {
    test::TempDir home;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    setenv("NO_COLOR", "1", 1);
    unsetenv("ULVARO_LOG");
    logging::init_logging();
    logging::install_panic_hook();

    logging::info("ulvaro_lib::pty", "PTY session created",
                  {{"session_id", "1"}, {"command", "sh"}});
    logging::trace("ulvaro_lib", "hidden by the built-in filter");
    g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "theme parse failed, token=abc");
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "%s", "hidden: other targets start at info");
    EXPECT_FALSE(run_catching_panic([] { panic("secret detail"); }));

    const std::string log = test::read_file(home / "Ulvaro" / "logs" / "ulvo.log");
    std::vector<std::string> tails;
    for (std::size_t start = 0, nl; (nl = log.find('\n', start)) != std::string::npos;
         start = nl + 1)
        tails.push_back(log.substr(start + 28, nl - start - 28));  // after the timestamp
    EXPECT_EQ(tails, (std::vector<std::string>{
                         " INFO ulvaro_lib::logging: Ulvaro logging initialised",
                         " INFO ulvaro_lib::pty: PTY session created session_id=1 command=sh",
                         " WARN Gtk: theme parse failed, token=[REDACTED]",
                         "ERROR ulvaro_lib: unexpected application panic (details withheld)",
                     }))
        << log;
}

TEST(Logger, PanicThatCannotUnwindEndsQuietlyWith101) {
    EXPECT_EXIT(
        {
            test::TempDir home;
            setenv("XDG_DATA_HOME", home.path().c_str(), 1);
            setenv("NO_COLOR", "1", 1);
            logging::init_logging();
            logging::install_panic_hook();
            std::thread([] { panic("secret detail"); }).join();
        },
        testing::ExitedWithCode(101),
        // Nothing after the hook's line: no terminate message, no panic text.
        "ERROR ulvaro_lib: unexpected application panic \\(details withheld\\)\n$");
}

}  // namespace
