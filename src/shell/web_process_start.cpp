#include "shell/web_process_start.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

extern char** environ;

namespace ulvaro::shell {

namespace {

constexpr std::string_view kPreload = "LD_PRELOAD=";

bool all_there(std::string_view libraries) {
    std::size_t at = 0;
    while (at <= libraries.size()) {
        std::size_t end = libraries.find(':', at);
        if (end == std::string_view::npos) end = libraries.size();
        const std::string library(libraries.substr(at, end - at));
        if (library.empty() || ::access(library.c_str(), R_OK) != 0) return false;
        at = end + 1;
    }
    return true;
}

// A copy of the environment with `entry` in place of LD_PRELOAD (null:
// without it). It is swapped in whole, in one store, so that another thread
// reading the environment meanwhile sees the one before or this one, never one
// half changed as setenv leaves it; and it is never freed, since such a
// reader may still hold it.
char** environment_with(const std::string* entry) {
    static auto* copies = new std::deque<std::vector<char*>>();
    static auto* entries = new std::deque<std::string>();
    std::vector<char*>& copy = copies->emplace_back();
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kPreload.data(), kPreload.size()) != 0) copy.push_back(*e);
    if (entry) copy.push_back(entries->emplace_back(*entry).data());
    copy.push_back(nullptr);
    return copy.data();
}

}  // namespace

void start_with_libraries_first(std::string_view libraries, const std::function<void()>& start) {
    if (libraries.empty() || std::getenv("LD_PRELOAD") || !all_there(libraries)) {
        start();
        return;
    }
    char** before = environ;
    const std::string entry = std::string(kPreload) + std::string(libraries);
    char** with = environment_with(&entry);
    environ = with;
    start();
    if (environ == with)
        environ = before;
    else
        ::unsetenv("LD_PRELOAD");  // replaced meanwhile, from the copy that names ours
}

void forget_libraries_first(std::string_view libraries) {
    const char* given = std::getenv("LD_PRELOAD");
    if (libraries.empty() || !given || libraries != given) return;
    environ = environment_with(nullptr);
}

}  // namespace ulvaro::shell
