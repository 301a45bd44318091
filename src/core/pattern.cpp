/*
 * Compiles patterns with RE2 logging off; errors reach callers only through error().
 */
#include "core/pattern.hpp"

namespace ulvaro {

std::unique_ptr<RE2> compile_pattern(const std::string& pattern) {
    RE2::Options options;
    options.set_log_errors(false);
    return std::make_unique<RE2>(pattern, options);
}

}  // namespace ulvaro
