#include "support/processes.hpp"

#include <fstream>
#include <string>

namespace ulvaro::test {

bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    auto rp = line.rfind(')');
    return rp != std::string::npos && rp + 2 < line.size() && line[rp + 2] == 'Z';
}

}  // namespace ulvaro::test
