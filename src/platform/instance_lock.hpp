#pragma once
// A lock on a file that the process holds until it ends. The system drops it
// with the process however that ends (kill -9 too), and a program the
// process starts never inherits it.
#include <filesystem>

#include "core/result.hpp"

namespace ulvaro::platform {

// Takes the lock on `file`, made private to the user when missing; nothing is
// ever written in it. True once held (for the rest of the process's life),
// false while another process holds it. The error is the system's text.
Result<bool> hold_file_lock(const std::filesystem::path& file);

}  // namespace ulvaro::platform
