#pragma once
// The web process starts with the libraries most of its symbols bind to
// preloaded (LD_PRELOAD), which puts them at the head of the dynamic loader's
// search order, as the program's own link does for the window shell: each
// lookup stops sooner, and the page's process is ready sooner. The build
// works the list out and keeps it only where it changes no binding
// (cmake/link_order.cmake).
#include <functional>
#include <string_view>

namespace ulvaro::shell {

// Runs `start`, which starts the web process, with LD_PRELOAD naming
// `libraries` (colon-separated paths) in the environment it copies; once it
// returns the environment is as before, so nothing else the program starts
// sees it. `start` runs with the environment untouched when the list is
// empty, names a library that is not there, or the user set LD_PRELOAD.
void start_with_libraries_first(std::string_view libraries, const std::function<void()>& start);

// In the web process: takes LD_PRELOAD out of its environment when it names
// exactly `libraries`, as the window shell gave it, so that nothing the
// process starts inherits it.
void forget_libraries_first(std::string_view libraries);

}  // namespace ulvaro::shell
