/*
 * Tells from /proc/<pid>/stat whether a process is gone or a zombie, and polls a set of pids until
 * all of them have ended or a deadline passes.
 */
#include "support/processes.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace ulvaro::test {

bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    // The state letter follows ") " after the command name, which may itself contain parentheses,
    // hence rfind. An unreadable stat file counts as ended.
    auto rp = line.rfind(')');
    return rp != std::string::npos && rp + 2 < line.size() && line[rp + 2] == 'Z';
}

bool processes_end_within(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (std::all_of(pids.begin(), pids.end(), process_ended)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace ulvaro::test
