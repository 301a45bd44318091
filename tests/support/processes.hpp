#pragma once
// Watching processes the code under test started.
#include <sys/types.h>

#include <chrono>
#include <vector>

namespace ulvaro::test {

// Gone, or ended and waiting for its new parent to reap it.
bool process_ended(pid_t pid);

// Whether every one of them has ended within the limit (checked every 10 ms).
bool processes_end_within(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

}  // namespace ulvaro::test
