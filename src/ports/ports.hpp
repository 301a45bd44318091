#pragma once
// Listening local ports: list them, open one in the browser, stop its owner.
#include <span>

#include "commands/dispatch.hpp"
#include "core/result.hpp"
#include "ports/netstat_parse.hpp"

namespace ulvaro::ports {

inline constexpr const char* kProtectedProcess = "refusing to terminate a protected process";
inline constexpr const char* kPortZero = "port must be non-zero";

Result<std::vector<ListeningPort>> list_ports();
Status open_port(std::uint16_t port);
Status kill_port_owner(std::uint32_t pid);

}  // namespace ulvaro::ports

namespace ulvaro {
std::span<const cmd::CommandDef> ports_commands();
}
