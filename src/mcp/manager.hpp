#pragma once
// Local MCP server processes and the error output they print.
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "core/mutex.hpp"
#include "mcp/servers.hpp"
#include "platform/process.hpp"

namespace ulvaro::mcp {

inline constexpr std::size_t kMaxLogLines = 200;
// Captured lines are kept in pieces of at most this size.
inline constexpr std::size_t kMaxPendingLine = 64 * 1024;
// Of a longer line only this much is captured.
inline constexpr std::size_t kMaxCapturedLine = 1024 * 1024;

using LogLines = Mutex<std::map<std::string, std::deque<std::string>>>;

class McpManager {
public:
    McpManager() : log_lines_(std::make_shared<LogLines>()) {}

    Status start(const std::string& id);
    Status stop(const std::string& id);
    // Stops every server started here, as stop does each; for the exit, so
    // that each ends with what it started before the app does.
    void stop_all();
    cmd::Reply list();
    Result<std::vector<std::string>> logs(const std::string& id);
    Result<std::uint64_t> test(const std::string& id);

    const std::shared_ptr<LogLines>& log_lines() const { return log_lines_; }

private:
    std::shared_ptr<LogLines> log_lines_;
    Mutex<std::map<std::string, platform::Child>> processes_;
};

// Reads a child's error output line by line into the id's captured lines.
void mcp_log_reader(int fd, std::string id, std::shared_ptr<LogLines> lines);

std::span<const cmd::CommandDef> mcp_commands();

}  // namespace ulvaro::mcp
