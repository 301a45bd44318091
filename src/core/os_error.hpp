#pragma once
// The system's own text for an OS error, as users see it everywhere:
// "<strerror text> (os error <n>)".
#include <string>
#include <system_error>

namespace ulvaro {

std::string os_error_text(int err);
inline std::string os_error_text(const std::error_code& ec) {
    return ec.category() == std::system_category() || ec.category() == std::generic_category()
               ? os_error_text(ec.value())
               : ec.message();
}
// From errno, right after the failing call.
std::string last_os_error();

}  // namespace ulvaro
