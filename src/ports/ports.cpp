/*
 * Lists listening ports, opens one in the browser and stops a port's owner, and registers these as
 * three page commands. list_ports turns platform sockets into ListeningPort records, using
 * kUnknownProcess when no name is known, then sorts and collapses them. kill_port_owner checks the
 * pid against a fresh socket listing before ending its process tree. Each handler reads its
 * argument from the call and returns argument errors as the reply's failure.
 */
#include "ports/ports.hpp"

#include <algorithm>

#include "core/text_util.hpp"

#include "platform/ports.hpp"
#include "platform/process.hpp"

namespace ulvaro::ports {

Result<std::vector<ListeningPort>> list_ports() {
    auto sockets = platform::listening_tcp_sockets();
    if (!sockets) return fail(sockets.error());
    std::vector<ListeningPort> out;
    out.reserve(sockets->size());
    for (auto& s : *sockets) {
        ListeningPort p;
        p.address = std::move(s.address);
        p.port = s.port;
        p.pid = s.pid;
        p.process = s.process ? std::move(*s.process) : kUnknownProcess;
        p.commonDevServer = is_common_dev_server(s.port);
        out.push_back(std::move(p));
    }
    sort_and_collapse(out);
    return out;
}

Status open_port(std::uint16_t port) {
    // Port 0 is refused before any URL is built or opened.
    if (port == 0) return fail(kPortZero);
    return platform::open_url("http://localhost:" + std::to_string(port));
}

namespace {

std::string not_a_port_owner_text(std::uint32_t pid) {
    return "refusing to terminate process " + std::to_string(pid) + ": it owns no listening port";
}

}  // namespace

std::string kill_exit_text(std::string_view program, std::uint32_t code) {
    return std::string(program) + " exited with " + text::exit_status_text(code);
}

Status kill_port_owner(std::uint32_t pid) {
    // Pids below 5 and this process itself are refused before the system is asked anything.
    if (pid < 5 || pid == platform::current_pid()) return fail(kProtectedProcess);
    // Asked afresh: the page's list may be old, and its pid reused since.
    auto sockets = platform::listening_tcp_sockets();
    if (!sockets) return fail(sockets.error());
    if (std::none_of(sockets->begin(), sockets->end(),
                     [pid](const platform::ListeningSocket& s) { return s.pid == pid; }))
        return fail(not_a_port_owner_text(pid));
    // A failure to run the kill comes back as its error. A run that exits nonzero becomes
    // "<program> exited with …".
    auto status = platform::kill_process_tree(pid);
    if (!status) return fail(status.error());
    if (status->success()) return {};
    return fail(kill_exit_text(platform::kill_tree_name(), status->code));
}

}  // namespace ulvaro::ports

namespace ulvaro {
namespace {

cmd::Reply ports_list(cmd::Call&) {
    auto ports = ports::list_ports();
    if (!ports) return fail(ports.error());
    return ports::write_ports_json(*ports);
}

cmd::Reply port_kill(cmd::Call& call) {
    auto pid = cmd::Args(call).u32("pid");
    if (!pid) return fail(pid.error());
    return cmd::unit_reply(ports::kill_port_owner(*pid));
}

cmd::Reply port_open(cmd::Call& call) {
    auto port = cmd::Args(call).u16("port");
    if (!port) return fail(port.error());
    return cmd::unit_reply(ports::open_port(*port));
}

// The names the page calls these handlers by; ports_commands hands out this table as a span.
constexpr cmd::CommandDef kCommands[] = {
    {"ports_list", ports_list},
    {"port_kill", port_kill},
    {"port_open", port_open},
};

}  // namespace

std::span<const cmd::CommandDef> ports_commands() {
    return kCommands;
}

}  // namespace ulvaro
