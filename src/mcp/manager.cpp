/*
 * Runs and tracks the child processes of configured MCP servers, and registers the mcp_* commands
 * that drive them. start spawns a server's command and hands its stderr to mcp_log_reader on a
 * detached thread, which redacts each line and appends it to that id's queue in the shared
 * LogLines. stop, list and test read and change the map of children under the processes_ lock. A
 * child stays in that map after it exits, until stop or a new start replaces it. Each handler
 * parses the id, fetches the manager from the app's states and turns the Status or Result into a
 * reply.
 */
#include "mcp/manager.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "core/os_error.hpp"
#include "core/panic.hpp"
#include "core/text_util.hpp"
#include "logging/redact.hpp"

namespace ulvaro::mcp {

namespace {

// Up to `limit` bytes of text from `at`, fewer so as not to split a UTF-8
// sequence.
std::size_t piece_size(std::string_view text, std::size_t at, std::size_t limit) {
    // At the end of the text n is 0. Each step back skips one continuation byte (10xxxxxx) at the
    // cut, at most three, and keeps at least one byte. E.g. limit 4 over "ab" followed by a
    // three-byte character at 2..4 finds continuation bytes at 4 and 3 and returns 2.
    std::size_t n = std::min(limit, text.size() - at);
    for (int back = 0; back < 3 && n > 1 && at + n < text.size() &&
                       (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80;
         ++back)
        --n;
    return n;
}

}  // namespace

void mcp_log_reader(int fd, std::string id, std::shared_ptr<LogLines> lines) {
    // The whole line is redacted before it is cut into pieces, so a secret
    // that would straddle two pieces is still found. Lines longer than
    // kMaxCapturedLine keep their head, redacted as cut off there; the rest
    // of them is dropped. A private key block spans lines, so the redactor
    // follows the whole stream.
    logging::LineRedactor redactor;
    // Runs only on this reader's thread, so the redactor needs no lock; the shared lines are
    // locked only while the redacted line is queued.
    auto store = [&](std::string_view raw, bool cut) {
        const std::string line = redactor.redact(text::utf8_lossy(raw), cut);
        auto guard = lines->lock();
        if (!guard) return;  // poisoned: drop the line, keep reading
        auto& queue = (**guard)[id];
        std::size_t at = 0;
        // A do-while, so an empty line is still queued as one empty entry: piece_size gives 0 and
        // the loop stops.
        do {
            const std::size_t n = piece_size(line, at, kMaxPendingLine);
            queue.push_back(line.substr(at, n));
            at += n;
        } while (at < line.size());
        while (queue.size() > kMaxLogLines) queue.pop_front();
    };
    // Holds the line read so far across reads, since a read may end mid-line.
    std::string pending;
    bool dropping = false;  // the rest of a line whose head was stored
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file, or a read error other than EINTR, ends the stream. A last line with no
        // newline is still stored, without its trailing carriage return.
        if (n <= 0) {
            if (!pending.empty()) {
                if (pending.back() == '\r') pending.pop_back();
                store(pending, false);
            }
            break;
        }
        std::string_view data(buf, static_cast<std::size_t>(n));
        while (!data.empty()) {
            const std::size_t nl = data.find('\n');
            const std::string_view part = data.substr(0, nl);
            // Consumes the part and its newline, or all of the rest when no newline remains. E.g.
            // "ab\ncd" gives part "ab", then "cd" with nl at npos.
            data.remove_prefix(nl == std::string_view::npos ? data.size() : nl + 1);
            if (!dropping) {
                pending.append(part);
                // Clearing pending keeps it from growing while the rest of the line is skipped.
                if (pending.size() > kMaxCapturedLine) {
                    store(std::string_view(pending).substr(
                              0, piece_size(pending, 0, kMaxCapturedLine)),
                          true);
                    pending.clear();
                    dropping = true;
                }
            }
            // No newline yet, so pending waits for the next read.
            if (nl == std::string_view::npos) break;
            // A dropped line's head was already stored, so at its newline only the reset below
            // runs.
            if (!dropping) {
                if (!pending.empty() && pending.back() == '\r') pending.pop_back();
                store(pending, false);
            }
            pending.clear();
            dropping = false;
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

    // The lock is held from the running check through the insert, so two starts of one id cannot
    // both spawn.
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
    // The reader thread closes the stderr descriptor at end of stream; if no thread starts, it is
    // closed here instead.
    if (!spawn_detached([err, id, lines = log_lines_] { mcp_log_reader(err, id, lines); }))
        ::close(err);
    (**processes)[id] = std::move(*child);  // an ended earlier child is reaped and dropped
    return {};
}

Status McpManager::stop(const std::string& id) {
    auto processes = processes_.lock();
    if (!processes) return fail(processes.error());
    auto it = (*processes)->find(id);
    // An unknown id succeeds, so restart can begin with a server that is not running.
    if (it == (*processes)->end()) return {};
    // The child leaves the map before the kill, so the id no longer counts as running even when
    // kill fails.
    platform::Child child = std::move(it->second);
    (*processes)->erase(it);
    auto ended = child.try_wait();
    // Kill is sent when the child is still running or its state could not be read; an ended child
    // is only reaped.
    if (!(ended && *ended)) {
        if (auto k = child.kill(); !k) return k;
    }
    child.close_stdin();
    (void)child.wait();
    return {};
}

void McpManager::stop_all() {
    // stop takes processes_ itself, so the ids are copied first and the lock is released at the
    // end of the if statement. A failed lock stops nothing, and each stop's error is ignored.
    std::vector<std::string> ids;
    if (auto processes = processes_.lock())
        for (const auto& [id, child] : **processes) ids.push_back(id);
    for (const auto& id : ids) (void)stop(id);
}

cmd::Reply McpManager::list() {
    auto processes = processes_.lock();
    if (!processes) return fail(processes.error());
    auto servers = load_mcp_servers();
    if (!servers) return fail(servers.error());
    json::Writer w;
    w.begin_array();
    // Only configured servers are listed. An http server is never in processes_, so it always
    // shows as disconnected.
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
    // stop does not clear a server's lines, so its log stays readable after it ends.
    if (it == (*guard)->end()) return std::vector<std::string>{};
    return std::vector<std::string>(it->second.begin(), it->second.end());
}

Result<std::uint64_t> McpManager::test(const std::string& id) {
    // The time covers only loading the config and checking processes_. No message is sent to the
    // server, and a child that has exited still counts as running.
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

// Null when the app holds no McpManager state; each handler then replies with no_manager.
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
    // If stopping fails, the config is kept.
    if (auto s = m->stop(*id); !s) return fail(s.error());
    return cmd::unit_reply(remove_servers(*id));
}

cmd::Reply handle_mcp_list(cmd::Call& call) {
    auto* m = manager(call);
    if (!m) return no_manager();
    return m->list();
}

// Turns any manager method taking an id into a handler, so start and stop share one.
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
    // The reply is the milliseconds as bare text, e.g. "3".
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

// The span views a static array, so it stays valid for the whole program.
std::span<const cmd::CommandDef> mcp_commands() {
    return kCommands;
}

}  // namespace ulvaro::mcp
