#pragma once
// The page's early questions, answered before it runs: the build lists them
// beside the page ([{"key","cmd","args"}], early-questions.json) and the
// window shell hands the replies over with the page, so the page draws its
// first tab without a round trip. Kept apart from GTK so it can be checked
// without a window.
#include <optional>
#include <string>
#include <string_view>

#include "commands/call.hpp"

namespace ulvaro::shell {

// The reply text the page gets for a call of `cmd` that dispatched to `r`:
// {"ok":..} or {"err":..}, and the not-found error for an unknown name.
std::string call_reply_text(std::string_view cmd, const std::optional<cmd::Reply>& r);

// The replies to `questions` (the list's text), as a JSON object text by
// question key; "{}" when the list cannot be read.
std::string early_answers(std::string_view questions, cmd::AppHandle* app);

}  // namespace ulvaro::shell
