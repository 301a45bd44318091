#pragma once
#include <functional>
#include <memory>
#include <string>

#include "commands/call.hpp"

namespace ulvaro {

// The library entry: brings the system up in its fixed order, runs the event
// loop and ends the process with its exit status. Never returns.
int run(int argc, char** argv);

// Start-up up to the window: the start instant, logging, the panic hook, the
// configuration, the database connections and the shared state objects.
// Fatal failures panic. `theme`, when given, receives the configured look of
// the page ("dark" when the file cannot be read).
std::unique_ptr<cmd::AppHandle> start_up(std::shared_ptr<cmd::EventSink> events,
                                         std::string* theme = nullptr);

// The two halves of start_up: the start instant, logging and the panic hook;
// then the configuration, the databases and the state objects.
void begin_start_up();
std::unique_ptr<cmd::AppHandle> build_back_end(std::shared_ptr<cmd::EventSink> events,
                                               std::string* theme = nullptr);

// From now on SIGTERM, SIGINT and SIGHUP shut the app down as its normal exit
// does (shut_down), then end it by that signal.
void shut_down_on_exit_request(cmd::AppHandle& app);

// Runs the main thread's body and ends the process with its result; a panic
// ends it with status 101 after the hook's line. Background threads are never
// joined, so nothing is torn down on the way out.
[[noreturn]] void run_main_thread(const std::function<int()>& body);

}  // namespace ulvaro
