#pragma once
// Setting up the process-wide logger (start-up step 2) and the panic hook
// that logs a panic without its details (step 3).
#include <memory>
#include <string_view>

#include "core/mutex.hpp"
#include "logging/log_file.hpp"

namespace ulvaro::logging {

// Filter from ULVARO_LOG, logs/ulvo.log below the data directory, colour
// unless NO_COLOR is non-empty; then logs "Ulvaro logging initialised".
// Only the first call has an effect.
void init_logging();

// Writes one formatted line: UTF-8 repair, redact_secrets, standard error,
// then the file (skipped when its mutex is poisoned). Never fails.
void write_log_line(std::string_view bytes, Mutex<LogFile>* file);

// Installs redacted_panic_hook as the process-wide panic hook; a panic that
// ends in std::terminate ends the process with status 101 after that line.
void install_panic_hook();

}  // namespace ulvaro::logging
