#pragma once
// Terminal sessions: the shared session table, the id counter, the options
// record of pty_create and the four session commands.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/mutex.hpp"
#include "json/value.hpp"
#include "platform/pty.hpp"
#include "pty/output_window.hpp"

namespace ulvaro::pty {

// One running session. Released in declaration order: writer, child, master
// (which closes the terminal). The writer is shared with a pty_write that is
// under way, so a write the program does not take never holds the table; it
// ends once the terminal is closed. The window is shared with the reader.
struct PtySession {
    std::shared_ptr<platform::PtyWriter> writer;
    platform::PtyChild child;
    platform::PtyMaster master;
    std::shared_ptr<OutputWindow> window;

    PtySession() = default;
    PtySession(PtySession&&) noexcept = default;
    PtySession& operator=(PtySession&&) noexcept = default;
    ~PtySession() { release(); }
    void release() {
        writer = {};
        child = {};
        master = {};
        if (window) window->release();
        window = {};
    }
};

class PtyManager {
public:
    Mutex<std::unordered_map<std::string, PtySession>> sessions;
};

// Process-wide; the first session is "1". Never reused while the program runs.
extern std::atomic<std::uint64_t> next_session_id;

struct PtyCreateOptions {
    std::string command;
    std::vector<std::string> args;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::optional<std::string> cwd;
};

// The object form (exact keys, others ignored, repeats rejected) or the
// array form [command, args, cols, rows, cwd?].
Result<PtyCreateOptions> read_pty_create_options(const json::Value& v);

cmd::Reply pty_create(cmd::Call& call);
cmd::Reply pty_write(cmd::Call& call);
cmd::Reply pty_resize(cmd::Call& call);
cmd::Reply pty_kill(cmd::Call& call);
// {"program": name of the foreground program, "shell": whether that is the
// session's own program or another shell}: a shell at its prompt takes typed
// lines as commands, so the page types into it without a line end.
cmd::Reply pty_foreground(cmd::Call& call);
// {"cwd": absolute working directory of the program that holds the terminal,
// else of the session's own program, or null}: null too for an ssh session,
// whose folder here is not the user's on the host.
cmd::Reply pty_cwd(cmd::Call& call);

Status resize_session(PtyManager& manager, const std::string& session_id, std::uint16_t cols,
                      std::uint16_t rows);

std::span<const cmd::CommandDef> pty_commands();

}  // namespace ulvaro::pty
