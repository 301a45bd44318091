#pragma once
// An unrecoverable failure. The message is never printed or logged: the
// process-wide hook logs one fixed line and the thread ends (on the main
// thread the process exits with status 101).
#include <functional>
#include <string>
#include <thread>

#include "core/result.hpp"

namespace ulvaro {

// Thrown by panic(); caught only at the top of threads we start and in main.
struct PanicUnwind {
    std::string message;  // kept for debuggers only
};

[[noreturn]] void panic(std::string message);

// The hook that runs on every panic, before unwinding starts.
using PanicHook = std::function<void()>;
void set_panic_hook(PanicHook hook);

// Runs fn; a panic inside it ends only this call. Returns false after a panic.
bool run_catching_panic(const std::function<void()>& fn) noexcept;

// Starts a detached background thread whose panics end only that thread.
// Fails with the system's text when the thread could not be created.
Status start_detached_thread(std::function<void()> fn) noexcept;
// The same, for callers that only need to know whether it started.
bool spawn_detached(std::function<void()> fn) noexcept;

}  // namespace ulvaro
