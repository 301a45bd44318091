#pragma once
// logs/ulvo.log: appended to line by line, rotated by size with five
// numbered backups (.1 newest, .5 oldest).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::logging {

inline constexpr std::uint64_t kMaxLogBytes = 10'485'760;
inline constexpr int kLogBackups = 5;

class LogFile {
public:
    // Creates the parent folders and opens the file for appending. The error
    // is the system's text.
    static Result<LogFile> open(const std::filesystem::path& path);

    LogFile(LogFile&& o) noexcept;
    LogFile& operator=(LogFile&&) = delete;
    LogFile(const LogFile&) = delete;
    ~LogFile();

    // Rotates first when the line would make the file pass the limit. Any
    // failure loses the line for the file only; the next line tries again.
    void append_line(std::string_view line);

    const std::filesystem::path& path() const { return path_; }

private:
    LogFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    Status rotate();

    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace ulvaro::logging
