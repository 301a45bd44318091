/*
 * Holds one process-wide panic hook behind a mutex and runs it before throwing PanicUnwind. It
 * catches that exception, or any other, at the top of threads started here, so only that thread
 * ends.
 */
#include "core/panic.hpp"

#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/os_error.hpp"

namespace ulvaro {
namespace {
std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}
PanicHook& hook_slot() {
    static PanicHook hook;
    return hook;
}
}  // namespace

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

void panic(std::string message) {
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        // Copied under the lock and run unlocked, so a hook that calls set_panic_hook does not
        // deadlock.
        hook = hook_slot();
    }
    if (hook) hook();
    throw PanicUnwind{std::move(message)};
}

bool run_catching_panic(const std::function<void()>& fn) noexcept {
    try {
        fn();
        return true;
    } catch (const PanicUnwind&) {
        return false;
    } catch (...) {
        // A foreign exception is a failure of the same kind: log it the same way.
        try {
            PanicHook hook;
            {
                std::lock_guard lock(hook_mutex());
                hook = hook_slot();
            }
            if (hook) hook();
        } catch (...) {
        }
        return false;
    }
}

Status start_detached_thread(std::function<void()> fn) noexcept {
    try {
        // The thread body ignores run_catching_panic's result. Failure to create the thread
        // reaches the caller as std::system_error; anything else thrown here is reported as
        // ENOMEM.
        std::thread([f = std::move(fn)] { run_catching_panic(f); }).detach();
        return {};
    } catch (const std::system_error& e) {
        return fail(os_error_text(e.code()));
    } catch (...) {
        return fail(os_error_text(ENOMEM));
    }
}

bool spawn_detached(std::function<void()> fn) noexcept {
    return start_detached_thread(std::move(fn)).has_value();
}

}  // namespace ulvaro
