#pragma once
// Being asked to end: on this platform SIGTERM, SIGINT and SIGHUP (a logout
// or a closed terminal).
#include <functional>

#include "core/result.hpp"

namespace ulvaro::platform {

// From now on a request to end runs `cleanup` on a thread of its own and then
// ends the process by that signal's default action, so whoever waits for it
// sees the same status as without the cleanup. A signal the process was
// started ignoring (nohup) stays ignored; a second request while the cleanup
// runs ends the process at once. For one caller, once.
Status on_exit_request(std::function<void()> cleanup);

}  // namespace ulvaro::platform
