#include "mcp/manager.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/os_error.hpp"
#include "core/panic.hpp"
#include "core/text_util.hpp"
#include "logging/redact.hpp"

namespace ulvaro::mcp {

namespace {

// kMaxPendingLine bytes or a little less, so that the piece neither splits a
// UTF-8 sequence nor a carriage return from the line feed after it.
std::size_t line_piece_size(const std::string& pending) {
    std::size_t cut = kMaxPendingLine;
    for (int back = 0;
         back < 3 && cut > 0 && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    if (cut > 1 && pending[cut - 1] == '\r') --cut;
    return cut;
}

}  // namespace

void mcp_log_reader(int fd, std::string id, std::shared_ptr<LogLines> lines) {
    std::string pending;
    char buf[8192];
    auto capture = [&](std::string line, bool ended) -> bool {
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        // Output that is not text ends the capture for good.
        if (!text::is_valid_utf8(line)) return false;
        line = logging::redact_secrets(line);
        auto guard = lines->lock();
        if (!guard) return true;  // poisoned: drop the line, keep reading
        auto& queue = (**guard)[id];
        queue.push_back(std::move(line));
        while (queue.size() > kMaxLogLines) queue.pop_front();
        return true;
    };
    bool going = true;
    while (going) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!pending.empty()) capture(std::move(pending), true);
            break;
        }
        // Only the new bytes are searched, so a long line costs linear time.
        std::size_t from = pending.size();
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; going && (nl = pending.find('\n', from)) != std::string::npos;
             start = from = nl + 1)
            going = capture(pending.substr(start, nl - start), true);
        pending.erase(0, start);
        // A line that never ends is kept in pieces of its own.
        while (going && pending.size() > kMaxPendingLine) {
            const std::size_t cut = line_piece_size(pending);
            going = capture(pending.substr(0, cut), false);
            pending.erase(0, cut);
        }
    }
    ::close(fd);
}

Status McpManager::start(const std::string& id) {
    auto list = load_mcp_servers();
    if (!list) return fail(list.error());
    const McpServerConfig* server = find_server(*list, id);
    if (!server) return fail("MCP server not found");
    if (auto v = validate_mcp_server(*server); !v) return v;
    if (server->transport == "http") return {};

    auto processes = processes_.lock();
    if (!processes) return fail(processes.error());
    // A server that is still running is not started twice: the earlier
    // process would be left unreachable by stop, list and test.
    if (auto it = (*processes)->find(id); it != (*processes)->end()) {
        auto ended = it->second.try_wait();
        if (ended && !*ended) return {};
    }
    auto child = platform::spawn_piped(*server->command, server->args);
    if (!child) return fail(child.error());
    int err = child->take_stderr();
    if (!spawn_detached([err, id, lines = log_lines_] { mcp_log_reader(err, id, lines); }))
        ::close(err);
    (**processes)[id] = std::move(*child);  // an ended earlier child is reaped and dropped
    return {};
}

Status McpManager::stop(const std::string& id) {
    auto processes = processes_.lock();
    if (!processes) return fail(processes.error());
    auto it = (*processes)->find(id);
    if (it == (*processes)->end()) return {};
    platform::Child child = std::move(it->second);
    (*processes)->erase(it);
    auto ended = child.try_wait();
    if (!(ended && *ended)) {
        if (auto k = child.kill(); !k) return k;
    }
    child.close_stdin();
    (void)child.wait();
    return {};
}

cmd::Reply McpManager::list() {
    auto processes = processes_.lock();
    if (!processes) return fail(processes.error());
    auto servers = load_mcp_servers();
    if (!servers) return fail(servers.error());
    json::Writer w;
    w.begin_array();
    for (const auto& s : *servers) {
        w.begin_object();
        write_mcp_server_fields(w, s);
        std::string status = "disconnected";
        std::optional<std::string> error;
        if (auto it = (*processes)->find(s.id); it != (*processes)->end()) {
            auto ended = it->second.try_wait();
            if (!ended) {
                status = "error";
                error = ended.error();
            } else if (*ended) {
                status = "error";
                error = "process exited with " + text::exit_status_text((*ended)->code);
            } else {
                status = "connected";
            }
        }
        w.key("status").str(status);
        w.key("latencyMs").null();
        w.key("error").opt_str(error);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

Result<std::vector<std::string>> McpManager::logs(const std::string& id) {
    auto guard = log_lines_->lock();
    if (!guard) return fail(guard.error());
    auto it = (*guard)->find(id);
    if (it == (*guard)->end()) return std::vector<std::string>{};
    return std::vector<std::string>(it->second.begin(), it->second.end());
}

Result<std::uint64_t> McpManager::test(const std::string& id) {
    const auto start = std::chrono::steady_clock::now();
    auto servers = load_mcp_servers();
    if (!servers) return fail(servers.error());
    if (!find_server(*servers, id)) return fail("MCP server not found");
    bool running;
    {
        auto processes = processes_.lock();
        if (!processes) return fail(processes.error());
        running = (*processes)->contains(id);
    }
    if (!running) return fail("MCP server is not running");
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

namespace {

McpManager* manager(cmd::Call& call) {
    return call.app->states.get<McpManager>();
}

cmd::Reply no_manager() {
    return fail("MCP manager is not available");
}

cmd::Reply handle_mcp_save(cmd::Call& call) {
    cmd::Args args(call);
    auto config = args.record<McpServerConfig>("config", read_mcp_server);
    if (!config) return fail(config.error());
    return cmd::unit_reply(save_server(*config));
}

cmd::Reply handle_mcp_remove(cmd::Call& call) {
    auto id = cmd::Args(call).text("id");
    if (!id) return fail(id.error());
    auto* m = manager(call);
    if (!m) return no_manager();
    if (auto s = m->stop(*id); !s) return fail(s.error());
    return cmd::unit_reply(remove_servers(*id));
}

cmd::Reply handle_mcp_list(cmd::Call& call) {
    auto* m = manager(call);
    if (!m) return no_manager();
    return m->list();
}

template <Status (McpManager::*Op)(const std::string&)>
cmd::Reply with_id(cmd::Call& call) {
    auto id = cmd::Args(call).text("id");
    if (!id) return fail(id.error());
    auto* m = manager(call);
    if (!m) return no_manager();
    return cmd::unit_reply((m->*Op)(*id));
}

cmd::Reply handle_mcp_restart(cmd::Call& call) {
    auto id = cmd::Args(call).text("id");
    if (!id) return fail(id.error());
    auto* m = manager(call);
    if (!m) return no_manager();
    if (auto s = m->stop(*id); !s) return fail(s.error());
    return cmd::unit_reply(m->start(*id));
}

cmd::Reply handle_mcp_logs(cmd::Call& call) {
    auto id = cmd::Args(call).text("id");
    if (!id) return fail(id.error());
    auto* m = manager(call);
    if (!m) return no_manager();
    auto lines = m->logs(*id);
    if (!lines) return fail(lines.error());
    return json::Writer().str_list(*lines).take();
}

cmd::Reply handle_mcp_test(cmd::Call& call) {
    auto id = cmd::Args(call).text("id");
    if (!id) return fail(id.error());
    auto* m = manager(call);
    if (!m) return no_manager();
    auto ms = m->test(*id);
    if (!ms) return fail(ms.error());
    return std::to_string(*ms);
}

constexpr cmd::CommandDef kCommands[] = {
    {"mcp_save", handle_mcp_save},
    {"mcp_remove", handle_mcp_remove},
    {"mcp_list", handle_mcp_list},
    {"mcp_start", with_id<&McpManager::start>},
    {"mcp_stop", with_id<&McpManager::stop>},
    {"mcp_restart", handle_mcp_restart},
    {"mcp_logs", handle_mcp_logs},
    {"mcp_test", handle_mcp_test},
};

}  // namespace

std::span<const cmd::CommandDef> mcp_commands() {
    return kCommands;
}

}  // namespace ulvaro::mcp
