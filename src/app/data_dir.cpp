/*
 * Resolves the data folder afresh on each call. It keeps one process-wide start instant, set by
 * whichever of mark_app_start or app_start_instant runs first.
 */
#include "app/data_dir.hpp"

#include <mutex>

#include "platform/paths.hpp"

namespace ulvaro {
namespace {

std::once_flag start_once;
std::chrono::steady_clock::time_point start_instant;

}  // namespace

std::filesystem::path app_data_dir() {
    return platform::roaming_app_data_dir().value_or(std::filesystem::path(".")) / "Ulvaro";
}

void mark_app_start() {
    std::call_once(start_once, [] { start_instant = std::chrono::steady_clock::now(); });
}

std::chrono::steady_clock::time_point app_start_instant() {
    mark_app_start();
    return start_instant;
}

}  // namespace ulvaro
