#pragma once
// Listening local ports: list them, open one in the browser, stop its owner.
#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.hpp"
#include "core/result.hpp"
#include "ports/netstat_parse.hpp"

namespace ulvaro::ports {

inline constexpr const char* kProtectedProcess = "refusing to terminate a protected process";
inline constexpr const char* kPortZero = "port must be non-zero";

// "<program> exited with exit code: <code>", the program being what ends
// the tree (taskkill on Windows).
std::string kill_exit_text(std::string_view program, std::uint32_t code);

Result<std::vector<ListeningPort>> list_ports();
Status open_port(std::uint16_t port);
// Ends the process tree of a pid that owns a listening port right now;
// any other process, however it was named, is left alone.
Status kill_port_owner(std::uint32_t pid);

}  // namespace ulvaro::ports

namespace ulvaro {
std::span<const cmd::CommandDef> ports_commands();
}
