#pragma once
// Timing a TCP connection to a host.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace ulvaro::platform {

// Resolves host (an address literal is taken as is) and tries each address in
// the resolver's order, each with its own time limit. The time from just
// before the first attempt until a connection stands; nothing when no address
// connected. A resolver failure is its own text. The connection is closed at
// once without sending anything.
Result<std::optional<std::chrono::nanoseconds>> time_tcp_connect(
    const std::string& host, std::uint16_t port, std::chrono::milliseconds per_address);

}  // namespace ulvaro::platform
