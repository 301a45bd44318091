#pragma once
#include "commands/call.hpp"
#include "core/result.hpp"

namespace ulvaro {

// The window shell's setup step, run on the main thread once the window
// exists: starts the watchers, registers the drop-down hot key and attaches
// the autohide handler. A hot key that cannot be registered is logged and
// start-up goes on without it.
Status setup_app(cmd::AppHandle& app);

// The configuration watcher and the repository watcher (working directory,
// else "."), each on a background thread of its own. Panics when a thread
// cannot be started. The headless shell starts them too.
void start_watchers(cmd::AppHandle& app);

}  // namespace ulvaro
