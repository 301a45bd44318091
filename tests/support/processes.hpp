#pragma once
// Watching processes the code under test started.
#include <sys/types.h>

namespace ulvaro::test {

// Gone, or ended and waiting for its new parent to reap it.
bool process_ended(pid_t pid);

}  // namespace ulvaro::test
