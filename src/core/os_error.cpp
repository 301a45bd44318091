/*
 * Formats an OS error number as the system's text followed by " (os error n)".
 */
#include "core/os_error.hpp"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace ulvaro {

std::string os_error_text(int err) {
    char buf[256];
    // The GNU form returns the text pointer, which may not be buf.
    const char* msg = strerror_r(err, buf, sizeof buf);  // GNU form
    return fmt::format("{} (os error {})", msg, err);
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace ulvaro
