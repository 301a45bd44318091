/*
 * Reads pid, state, parent, process group and session for each process from /proc/<pid>/stat.
 * Processes whose file cannot be opened or parsed, as when they exit mid-scan, are left out.
 */
#include "platform/posix/proc_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ulvaro::platform::posix {

std::vector<ProcEntry> proc_table() {
    std::vector<ProcEntry> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are wholly a positive number are processes; ., .. and entries such as
        // self are skipped.
        if (!end || *end != '\0' || pid <= 0) continue;
        std::string path = std::string("/proc/") + e->d_name + "/stat";
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[512];
        // The fields needed are near the start, so at most 511 bytes are read, leaving room for
        // the terminator.
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0) continue;
        buf[n] = '\0';
        // "pid (comm) state ppid pgrp session ...": comm may hold blanks and parentheses.
        char* rp = std::strrchr(buf, ')');
        if (!rp) continue;
        ProcEntry p;
        p.pid = static_cast<pid_t>(pid);
        long ppid = 0, pgrp = 0, session = 0;
        if (std::sscanf(rp + 1, " %c %ld %ld %ld", &p.state, &ppid, &pgrp, &session) != 4) continue;
        p.ppid = static_cast<pid_t>(ppid);
        p.pgrp = static_cast<pid_t>(pgrp);
        p.session = static_cast<pid_t>(session);
        out.push_back(p);
    }
    ::closedir(d);
    return out;
}

}  // namespace ulvaro::platform::posix
