/*
 * Turns the text of Windows netstat and tasklist into ListeningPort records and then into JSON.
 * parse_tasklist_csv builds the pid-to-name map that parse_netstat uses to name each listening
 * line's pid. Both decode the bytes lossily as UTF-8 first and skip any line that does not fit its
 * shape. sort_and_collapse then orders the list, and write_ports_json renders it as an array of
 * objects.
 */
#include "ports/netstat_parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/text_util.hpp"
#include "json/write.hpp"

namespace ulvaro::ports {
namespace {

// The running value is checked against max after every digit, so a long string fails before it
// could wrap: with max 65535, "65536" fails at its last digit. A lone "+" is empty once stripped
// and fails too.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > max) return std::nullopt;
    }
    return v;
}

// Trims repeatedly from both ends any character found in chars, not a whole sequence.
std::string_view strip_both(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

}  // namespace

bool is_common_dev_server(std::uint16_t port) {
    static constexpr std::uint16_t kPorts[] = {3000, 3001, 4173, 4200, 5000,
                                               5173, 8000, 8080, 8787};
    return std::find(std::begin(kPorts), std::end(kPorts), port) != std::end(kPorts);
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    auto v = parse_unsigned(s, std::numeric_limits<std::uint32_t>::max());
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint16_t> parse_u16(std::string_view s) {
    auto v = parse_unsigned(s, std::numeric_limits<std::uint16_t>::max());
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

ProcessNames parse_tasklist_csv(std::string_view output) {
    ProcessNames names;
    const std::string decoded = text::utf8_lossy(output);
    for (std::string_view line : text::split_lines(decoded)) {
        // With the outer quotes gone, a line such as "pwsh.exe","1234","Console" gives the image
        // pwsh.exe before the first "," and the pid 1234 before the next. Lines without a second
        // field or with a non-numeric pid are skipped.
        line = strip_both(line, "\"");
        std::size_t sep = line.find("\",\"");
        if (sep == std::string_view::npos) continue;
        std::string_view image = line.substr(0, sep);
        std::string_view rest = line.substr(sep + 3);
        std::string_view second = rest.substr(0, rest.find("\",\""));
        auto pid = parse_u32(second);
        if (!pid) continue;
        names[*pid] = std::string(image);
    }
    return names;
}

std::vector<ListeningPort> parse_netstat(std::string_view output, const ProcessNames& names) {
    std::vector<ListeningPort> out;
    const std::string decoded = text::utf8_lossy(output);
    for (std::string_view line : text::split_lines(decoded)) {
        auto tokens = text::split_whitespace(line);
        if (tokens.size() < 5 || tokens[0] != "TCP" || tokens[3] != "LISTENING") continue;
        std::string_view local = tokens[1];
        // The last colon is used so that IPv6 "[::]:3000" splits into "[::]" and 3000. The
        // brackets are stripped below, leaving "::".
        std::size_t colon = local.rfind(':');
        // A trailing colon leaves no port text, so the line is dropped.
        if (colon == std::string_view::npos || colon + 1 == local.size()) continue;
        auto port = parse_u16(local.substr(colon + 1));
        if (!port) continue;
        auto pid = parse_u32(tokens[4]);
        if (!pid) continue;
        ListeningPort p;
        p.address = std::string(strip_both(local.substr(0, colon), "[]"));
        p.port = *port;
        p.pid = *pid;
        auto it = names.find(*pid);
        p.process = it != names.end() ? it->second : kUnknownProcess;
        p.commonDevServer = is_common_dev_server(*port);
        out.push_back(std::move(p));
    }
    return out;
}

void sort_and_collapse(std::vector<ListeningPort>& ports) {
    std::stable_sort(
        ports.begin(), ports.end(),
        [](const ListeningPort& a, const ListeningPort& b) { return a.port < b.port; });
    auto last =
        std::unique(ports.begin(), ports.end(), [](const ListeningPort& a, const ListeningPort& b) {
            return a.port == b.port && a.pid == b.pid;
        });
    ports.erase(last, ports.end());
}

std::string write_ports_json(const std::vector<ListeningPort>& ports) {
    json::Writer w;
    w.begin_array();
    for (const auto& p : ports) {
        w.begin_object();
        w.key("address").str(p.address);
        w.key("port").u64(p.port);
        w.key("pid").u64(p.pid);
        w.key("process").str(p.process);
        w.key("commonDevServer").boolean(p.commonDevServer);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

}  // namespace ulvaro::ports
