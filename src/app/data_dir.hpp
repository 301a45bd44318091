#pragma once
// The application data directory, below which every file of the back end
// lies, and the instant the process started.
#include <chrono>
#include <filesystem>

namespace ulvaro {

// The roaming application-data folder joined with "Ulvaro" ("./Ulvaro" when
// that folder cannot be resolved). Computed afresh on every call; creates nothing.
std::filesystem::path app_data_dir();

// The steady-clock reading taken as the first action of run (or of the
// headless shell). Before that, the first call takes it.
std::chrono::steady_clock::time_point app_start_instant();

// Takes app_start_instant; called once, first thing at start-up.
void mark_app_start();

}  // namespace ulvaro
