#pragma once
// Pseudo terminals: open one of a size, start a program on its slave side,
// read its output, write its input, resize it, kill the program. Every handle
// is released by its destructor; releasing the master closes the terminal.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace ulvaro::platform {

struct PtySize {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
    std::uint16_t pixel_width = 0;
    std::uint16_t pixel_height = 0;
};

// The program to start: its name or path, the arguments in order and at most
// one working directory. The environment is ours, with TERM and COLORTERM
// describing the terminal the program runs on (pty_spawn).
class PtyCommand {
public:
    explicit PtyCommand(std::string program) : program_(std::move(program)) {}
    PtyCommand& arg(std::string a) {
        args_.push_back(std::move(a));
        return *this;
    }
    PtyCommand& cwd(std::filesystem::path dir) {
        cwd_ = std::move(dir);
        return *this;
    }
    const std::string& program() const { return program_; }
    const std::vector<std::string>& args() const { return args_; }
    const std::optional<std::filesystem::path>& cwd() const { return cwd_; }

private:
    std::string program_;
    std::vector<std::string> args_;
    std::optional<std::filesystem::path> cwd_;
};

struct PtyShared;  // state the master shares with its readers

// The input side: bytes typed into the terminal.
class PtyWriter {
public:
    PtyWriter() = default;
    PtyWriter(int fd, std::shared_ptr<PtyShared> shared) : fd_(fd), shared_(std::move(shared)) {}
    PtyWriter(PtyWriter&& o) noexcept;
    PtyWriter& operator=(PtyWriter&& o) noexcept;
    ~PtyWriter();
    // Writes everything, waiting while the terminal takes no more input.
    // Fails once the master has been released, or when the program's side
    // is closed and the terminal is full.
    Status write_all(const std::uint8_t* data, std::size_t size);
    Status flush();

private:
    int fd_ = -1;
    std::shared_ptr<PtyShared> shared_;
};

// The output side. read() blocks until bytes come; 0 means end of stream,
// which it reports at the latest once the master has been released.
class PtyReader {
public:
    PtyReader() = default;
    PtyReader(int fd, std::shared_ptr<PtyShared> shared) : fd_(fd), shared_(std::move(shared)) {}
    PtyReader(PtyReader&& o) noexcept;
    PtyReader& operator=(PtyReader&& o) noexcept;
    ~PtyReader();
    Result<std::size_t> read(std::uint8_t* buf, std::size_t size);

private:
    int fd_ = -1;
    std::shared_ptr<PtyShared> shared_;
};

// Waits for the end of a started program without reaping it: its pid stays
// taken until the child is released, so a later kill never reaches a
// process that reused it.
class PtyExitWatch {
public:
    PtyExitWatch() = default;
    explicit PtyExitWatch(int fd) : fd_(fd) {}
    PtyExitWatch(PtyExitWatch&& o) noexcept;
    PtyExitWatch& operator=(PtyExitWatch&& o) noexcept;
    ~PtyExitWatch();
    // Blocks until the program has ended; its exit status, 128 + the signal
    // for one ended by a signal as shells report it. Fails once the program
    // was reaped (the child released).
    Result<std::uint32_t> wait();

private:
    int fd_ = -1;
};

// The program started on a terminal. Releasing a child that was not reaped
// kills it first, so no process or zombie is left behind.
class PtyChild {
public:
    PtyChild() = default;
    explicit PtyChild(pid_t pid, std::filesystem::path program = {})
        : pid_(pid), program_(std::move(program)) {}
    PtyChild(PtyChild&& o) noexcept;
    PtyChild& operator=(PtyChild&& o) noexcept;
    ~PtyChild();
    pid_t pid() const { return pid_; }
    // The program file that was started, after the PATH search.
    const std::filesystem::path& program() const { return program_; }
    // Ends the program's whole session as closing its terminal does: SIGHUP
    // to every process group of the session, SIGKILL to what is left after
    // kHangUpGrace. The program is reaped when the child is released.
    Status kill();
    static constexpr std::chrono::milliseconds kHangUpGrace{500};
    // A watch of this program's end, for another thread to wait on.
    Result<PtyExitWatch> watch_exit() const;

private:
    void release();
    pid_t pid_ = -1;
    std::filesystem::path program_;
};

class PtySlave {
public:
    PtySlave() = default;
    PtySlave(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    PtySlave(PtySlave&& o) noexcept;
    PtySlave& operator=(PtySlave&& o) noexcept;
    ~PtySlave();
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }  // its device path

private:
    int fd_ = -1;
    std::string name_;
};

struct PtyForeground {
    pid_t group = -1;
    std::string name;
};

class PtyMaster {
public:
    PtyMaster() = default;
    PtyMaster(int fd, std::shared_ptr<PtyShared> shared);
    PtyMaster(PtyMaster&& o) noexcept;
    PtyMaster& operator=(PtyMaster&& o) noexcept;
    ~PtyMaster();  // closes the terminal and wakes its readers

    Result<PtyWriter> take_writer();  // once per terminal
    Result<PtyReader> clone_reader();
    Status resize(const PtySize& size);
    // The process group the terminal's keyboard belongs to right now, and
    // the name of its leader (empty when it cannot be read).
    Result<PtyForeground> foreground() const;

private:
    void release();
    int fd_ = -1;
    bool writer_taken_ = false;
    std::shared_ptr<PtyShared> shared_;
};

struct PtyPair {
    PtyMaster master;
    PtySlave slave;
};

Result<PtyPair> pty_open(const PtySize& size);

// The working directory of a process on one of our terminals, absolute; none
// when the process is gone or its directory cannot be read.
std::optional<std::filesystem::path> pty_process_cwd(pid_t pid);

// Starts the program as the leader of a new session whose controlling
// terminal is the slave. The program is looked up as resolve_program does
// (process.hpp); the working directory is the given one when it is an
// existing directory, else the home folder when that is one, else ours.
// The program gets our environment with TERM=xterm-256color (xterm where the
// machine has no description of it) and COLORTERM=truecolor in place of
// the ones we inherited.
Result<PtyChild> pty_spawn(const PtyCommand& command, const PtySlave& slave);

}  // namespace ulvaro::platform
