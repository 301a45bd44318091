#pragma once
// Work handed to the window's main loop from any thread.
#include <functional>

namespace ulvaro::shell {

// Runs fn on the main loop at default priority; on the main thread itself,
// later rather than inside the caller.
void post_to_main(std::function<void()> fn);

}  // namespace ulvaro::shell
