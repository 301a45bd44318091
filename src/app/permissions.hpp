#pragma once
// Which built-in window-shell operations the page may call: one grant, for
// the window "main" and the application's own origin only. Constant data.
#include <span>
#include <string_view>

namespace ulvaro::app {

struct Operation {
    std::string_view area;  // "window", "event", ...
    std::string_view name;  // "minimize", "listen", ...
};

struct Grant {
    std::string_view window;  // the only window label the grant holds for
    bool local_origin_only;   // no remote address may call anything
    std::span<const Operation> operations;
};

// The grant, resolved: every operation it allows (98).
const Grant& page_grant();

// Every built-in operation the window shell publishes, granted or not.
bool is_known_operation(std::string_view area, std::string_view name);

bool is_granted(std::string_view area, std::string_view name);

}  // namespace ulvaro::app
