#include "logging/log.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <span>

#include "app/data_dir.hpp"
#include "core/panic.hpp"
#include "logging/filter.hpp"
#include "logging/format.hpp"
#include "logging/glib_forward.hpp"
#include "logging/logger.hpp"
#include "logging/redact.hpp"
#include "platform/paths.hpp"
#include "platform/streams.hpp"

namespace ulvaro::logging {
namespace {

struct Logger {
    LevelFilter filter;
    bool colour = true;
    std::shared_ptr<Mutex<LogFile>> file;  // null when the file could not be opened
};

// Set once and never freed: any thread may log until the process ends.
std::atomic<const Logger*> g_logger{nullptr};

// Lines standard error has not taken yet, oldest first. Bounded: while its
// reader does not keep up, later lines are dropped there (the log file still
// gets them), but a line once started is always finished.
constexpr std::size_t kStderrBacklog = 256 * 1024;

struct StderrState {
    std::mutex mutex;
    std::string backlog;
};

StderrState& stderr_state() {
    static StderrState s;
    return s;
}

// Hands the backlog on as far as it goes; true when nothing is left.
bool drain_backlog(std::string& backlog) {
    if (backlog.empty()) return true;
    auto n = platform::write_stderr_now(backlog);
    if (!n) {
        backlog.clear();  // gone: what waited can never arrive
        return true;
    }
    backlog.erase(0, *n);
    return backlog.empty();
}

// Never waits on the reader of standard error.
void write_stderr(std::string_view line) {
    StderrState& s = stderr_state();
    std::lock_guard lock(s.mutex);
    if (!drain_backlog(s.backlog)) {
        if (s.backlog.size() + line.size() <= kStderrBacklog) s.backlog.append(line);
        return;
    }
    auto n = platform::write_stderr_now(line);
    if (n && *n < line.size()) s.backlog.append(line.substr(*n));
}

// One per event: the line is formatted into it and written when it is released.
class LogLineWriter {
public:
    explicit LogLineWriter(std::shared_ptr<Mutex<LogFile>> file) : file_(std::move(file)) {
        buffer_.reserve(512);
    }
    ~LogLineWriter() { write_log_line(buffer_, file_.get()); }
    std::string& buffer() { return buffer_; }

private:
    std::string buffer_;
    std::shared_ptr<Mutex<LogFile>> file_;
};

void redacted_panic_hook() {
    error("ulvaro_lib", "unexpected application panic (details withheld)");
}

}  // namespace

void write_log_line(std::string_view bytes, Mutex<LogFile>* file) {
    const std::string line = redact_secrets(utf8_lossy(bytes));
    write_stderr(line);
    if (!file) return;
    auto guard = file->lock();
    if (!guard) return;
    (*guard)->append_line(line);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
    const Logger* logger = g_logger.load(std::memory_order_acquire);
    if (!logger || !logger->filter.enabled(level, target)) return;
    LogLineWriter writer(logger->file);
    format_line(writer.buffer(), level, target, message,
                std::span<const Field>(fields.begin(), fields.size()),
                std::chrono::system_clock::now(), logger->colour);
}

void init_logging() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto* logger = new Logger;
        logger->filter =
            LevelFilter::from_env_value(std::getenv(std::string(kFilterEnvVar).c_str()));

        const auto data_dir = app_data_dir();
        auto made = platform::create_private_dir_all(data_dir);
        auto file = made ? LogFile::open(data_dir / "logs" / "ulvo.log")
                         : Result<LogFile>(std::unexpect, made.error());
        if (file) {
            logger->file = std::make_shared<Mutex<LogFile>>(std::move(*file));
        } else {
            write_stderr("Ulvaro could not open its log file: " + file.error() + "\n");
        }

        const char* no_color = std::getenv("NO_COLOR");
        logger->colour = !(no_color && no_color[0] != '\0');

        g_logger.store(logger, std::memory_order_release);
        forward_glib_logs();
        info("ulvaro_lib::logging", "Ulvaro logging initialised");
    });
}

void install_panic_hook() {
    set_panic_hook(redacted_panic_hook);
    // A panic that cannot unwind to a catching frame (a noexcept frame, a
    // thread we did not start) would otherwise reach the default terminate
    // handler, which prints the exception's type: end quietly instead.
    std::set_terminate([] {
        bool hooked = false;
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const PanicUnwind&) {
                hooked = true;  // the hook has run already
            } catch (...) {
            }
        }
        if (!hooked) redacted_panic_hook();
        std::fflush(nullptr);
        _exit(101);
    });
}

}  // namespace ulvaro::logging
