#pragma once
// A mutex that owns its data and becomes poisoned when a panic unwinds
// through a held guard; every later lock() then fails with one fixed text.
#include <exception>
#include <mutex>
#include <utility>

#include "core/result.hpp"

namespace ulvaro {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Mutex {
public:
    template <class... A>
    explicit Mutex(A&&... args) : value_(std::forward<A>(args)...) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    class Guard {
    public:
        Guard(Guard&& o) noexcept
            : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)),
              exceptions_(o.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Mutex;
        explicit Guard(Mutex* owner)
            : owner_(owner), lock_(owner->mutex_), exceptions_(std::uncaught_exceptions()) {}
        Mutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // The guard, or the poisoned-lock text.
    Result<Guard> lock() {
        Guard g(this);
        if (poisoned_) return fail(kPoisonedLock);
        return Result<Guard>(std::move(g));
    }

    bool is_poisoned() const { return poisoned_; }

private:
    T value_;
    std::mutex mutex_;
    bool poisoned_ = false;  // only touched with mutex_ held
};

}  // namespace ulvaro
