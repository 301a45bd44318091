#pragma once
// The machine's listening TCP sockets and its running processes, as the
// system reports them (unsorted; callers order and mark them).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace ulvaro::platform {

struct ListeningSocket {
    std::string address;  // as the system prints it, without brackets
    std::uint16_t port = 0;
    std::uint32_t pid = 0;               // 0 when no owner could be found
    std::optional<std::string> process;  // image name, when known
};

// Every TCP socket in the listening state, IPv4 before IPv6.
Result<std::vector<ListeningSocket>> listening_tcp_sockets();

struct ProcessName {
    std::uint32_t pid = 0;
    std::string name;
};

// The names of the running processes that can be seen; never fails.
std::vector<ProcessName> running_processes();

}  // namespace ulvaro::platform
