#include "logging/log.hpp"

namespace ulvaro::logging {

// Replaced by the real writer when logging is initialised.
void event(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}

}  // namespace ulvaro::logging
