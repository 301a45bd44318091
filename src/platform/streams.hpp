#pragma once
// The process's own standard streams: writes that can neither end the
// process nor wait on a reader that has stopped reading.
#include <cstddef>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::platform {

// From now on a write to a pipe or socket whose reader is gone fails with
// an error instead of ending the process. Programs we start get the
// default back.
void ignore_broken_pipes();

// Writes what standard error takes at once, without waiting: the number of
// bytes written, 0 while its reader is not keeping up; fails when standard
// error is gone (its reader closed it).
Result<std::size_t> write_stderr_now(std::string_view bytes);

}  // namespace ulvaro::platform
