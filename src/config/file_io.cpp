/*
 * Wraps the platform's whole-file read and replace with a guard against paths that hold a NUL
 * character, and adds a UTF-8 check for text reads. A refused path fails with the system's text
 * for EINVAL, so callers see the same kind of message as for other failures.
 */
#include "config/file_io.hpp"

#include <cerrno>

#include "core/os_error.hpp"
#include "core/text_util.hpp"
#include "platform/files.hpp"

namespace ulvaro::config {
namespace {

// A NUL inside a name would silently cut the path short at the C boundary.
bool has_nul(const std::filesystem::path& path) {
    return path.native().find(std::filesystem::path::value_type(0)) != std::string::npos;
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    if (has_nul(path)) return fail(os_error_text(EINVAL));
    return platform::read_file(path);
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes;
    if (!text::is_valid_utf8(*bytes)) return fail(kNotUtf8);
    return bytes;
}

Status replace_file_bytes(const std::filesystem::path& path, std::string_view data) {
    if (has_nul(path)) return fail(os_error_text(EINVAL));
    return platform::replace_file(path, data);
}

bool metadata_readable(const std::filesystem::path& path) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    // A failed status call, such as one blocked by a folder's permissions, counts as not readable,
    // the same as a path that does not exist.
    return !ec && std::filesystem::exists(st);
}

}  // namespace ulvaro::config
