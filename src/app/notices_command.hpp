#pragma once
// The page's side of the notices the back end queues (core/notices.hpp):
// the command that takes them, and the event that says more have arrived.
#include <span>

#include "commands/dispatch.hpp"

namespace ulvaro::app {

inline constexpr const char* kNoticeEvent = "app:notice";

// From now on each new notice sends "app:notice" (payload null) through the
// app's event sink; call once the sink is in place.
void announce_notices(cmd::AppHandle& app);

// take_notices -> the queued texts, oldest first, each given once.
std::span<const cmd::CommandDef> notices_commands();

}  // namespace ulvaro::app
