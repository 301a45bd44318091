#pragma once
// Spawn attributes every program we start gets: default signal dispositions
// and an empty signal mask, whatever our own threads block or ignore.
#include <signal.h>
#include <spawn.h>

namespace ulvaro::platform::posix {

class SpawnAttr {
public:
    // `flags`: further POSIX_SPAWN_* flags; `group` is used with
    // POSIX_SPAWN_SETPGROUP (0: a new group the child leads).
    explicit SpawnAttr(short flags = 0, pid_t group = 0) {
        posix_spawnattr_init(&attr_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setsigmask(&attr_, &none);
        if (flags & POSIX_SPAWN_SETPGROUP) posix_spawnattr_setpgroup(&attr_, group);
        posix_spawnattr_setflags(&attr_, flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;

    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace ulvaro::platform::posix
