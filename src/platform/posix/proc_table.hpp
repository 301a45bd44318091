#pragma once
// The process table as /proc shows it (Linux).
#include <sys/types.h>

#include <vector>

namespace ulvaro::platform::posix {

struct ProcEntry {
    pid_t pid = 0;
    char state = 0;  // 'Z' for a zombie
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
};

// Every process that can be read right now; vanished ones are skipped.
std::vector<ProcEntry> proc_table();

}  // namespace ulvaro::platform::posix
