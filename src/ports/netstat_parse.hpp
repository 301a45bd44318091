#pragma once
// Listening TCP ports: the text forms of netstat and tasklist, and the
// ordering every platform's listing goes through.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ulvaro::ports {

inline constexpr const char* kUnknownProcess = "Unknown process";

struct ListeningPort {
    std::string address;
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
    std::string process;
    bool commonDevServer = false;
};

bool is_common_dev_server(std::uint16_t port);

// Decimal digits with an optional leading "+", within the type's range.
std::optional<std::uint32_t> parse_u32(std::string_view s);
std::optional<std::uint16_t> parse_u16(std::string_view s);

using ProcessNames = std::unordered_map<std::uint32_t, std::string>;

// `tasklist /FO CSV /NH` output: pid -> image name, later lines winning.
ProcessNames parse_tasklist_csv(std::string_view output);

// `netstat -ano -p tcp` output: the LISTENING lines, in output order.
std::vector<ListeningPort> parse_netstat(std::string_view output, const ProcessNames& names);

// Stable sort by port, then neighbours with the same port and pid collapse.
void sort_and_collapse(std::vector<ListeningPort>& ports);

std::string write_ports_json(const std::vector<ListeningPort>& ports);


}  // namespace ulvaro::ports
