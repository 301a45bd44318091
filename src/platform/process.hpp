#pragma once
// Starting programs: run to completion with output captured, or keep a child
// with piped standard streams. Lookup follows the system's rules (PATH; on
// this platform a name ending in ".exe" that is not found is tried without
// it, and the Windows shells fall back to the user's shell).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace ulvaro::platform {

// How a child ended. `code` is the exit code; a child ended by a signal has
// signaled set and code = 128 + the signal number.
struct ExitStatus {
    std::uint32_t code = 0;
    bool signaled = false;
    bool success() const { return !signaled && code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

struct ProcessOutput {
    ExitStatus status;
    std::string out;         // raw bytes of standard output
    std::string err;         // raw bytes of standard error
    bool timed_out = false;  // ended by the time limit; the outputs hold what came before
};

struct RunOptions {
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> stdin_data;  // none: standard input is the null device
};

// The program's path as the system would find it, or empty.
std::optional<std::filesystem::path> find_program(const std::string& name);

// The name actually executed for `name` (PATH lookup, ".exe" stripping,
// Windows shells mapped to the user's shell). Fails when nothing runs it.
Result<std::filesystem::path> resolve_program(const std::string& name);

// Every start checks its texts first: a NUL byte would silently cut one
// where the system reads it, so a program, argument or working directory
// holding one is refused ("argument contains a NUL byte").
Status check_start_texts(const std::string& program, const std::vector<std::string>& args,
                         const std::optional<std::filesystem::path>& cwd);

// Runs to completion and collects both outputs. Fails only when the program
// cannot be started (the system's text, e.g. "No such file or directory (os error 2)").
Result<ProcessOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const RunOptions& options = {});
// The same within a time limit. The program then runs in a process group of
// its own, which is killed whole when the limit passes; the output is marked
// timed_out and holds what came before.
Result<ProcessOutput> run_program_within(std::chrono::milliseconds limit,
                                         const std::string& program,
                                         const std::vector<std::string>& args,
                                         const RunOptions& options = {});

// A running child with its standard streams piped to us. It runs in a
// process group of its own, which ends when this process ends, however it
// ends (a crash or SIGKILL included): neither the child nor what it starts
// in that group outlives us.
class Child {
public:
    Child() = default;
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // closes our pipe ends, ends the child and its group, reaps them

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return in_; }
    int stdout_fd() const { return out_; }
    int stderr_fd() const { return err_; }
    // Hands the descriptor over to the caller (who then closes it).
    int take_stderr();
    int take_stdout();
    void close_stdin();

    // Non-blocking: the status once the child has ended.
    Result<std::optional<ExitStatus>> try_wait();
    Result<ExitStatus> wait();
    // Ends the child at once (SIGKILL to it and its process group).
    Status kill();

private:
    friend Result<Child> spawn_piped(const std::string&, const std::vector<std::string>&,
                                     const RunOptions&);
    void end();
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    // The guard process that leads the child's group (its id is the group's)
    // and our end of the pipe whose closing it watches.
    pid_t group_ = -1;
    int guard_ = -1;
    std::optional<ExitStatus> reaped_;
};

Result<Child> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {});

// Starts a detached program and does not wait for it (opening a URL).
Status spawn_detached_program(const std::string& program, const std::vector<std::string>& args);

// Opens a URL in the user's browser, without waiting.
Status open_url(const std::string& url);

// Ends a process and every descendant of it (frozen first, then killed,
// children before parents; one of our own children is also reaped). The
// status reads like taskkill's: 0 when the tree was ended, 128 when no such
// process runs, 1 when access was denied or the tree would hold this process
// (our own pid, an ancestor, the leader of our process group). It answers
// once every killed process is gone, waiting at most kKillTreeSettle.
Result<ExitStatus> kill_process_tree(std::uint32_t pid);
inline constexpr std::chrono::milliseconds kKillTreeSettle{2000};
// What kill_process_tree's failure texts call it: the program the system
// runs for it, or here what it does in its place.
std::string_view kill_tree_name();

std::uint32_t current_pid();

// The file name this platform runs a system program by, given its bare name:
// "ssh" here, "ssh.exe" in a Windows build.
std::string program_file_name(std::string_view bare);

}  // namespace ulvaro::platform
