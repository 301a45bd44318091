#pragma once
// One running instance per application id on the user's session: a later
// start with the same id hands the running one a named request and ends,
// instead of starting again.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::platform {

// A request the running instance accepts from later starts; `run` is called
// on the main loop.
struct InstanceRequest {
    std::string name;
    std::function<void()> run;
};

enum class InstanceRole {
    primary,      // this process holds the id; later starts' requests reach it
    handed_over,  // another process holds it and has handled `send`
    no_session,   // no session to share (no session bus): nothing is handed over
};

// Claims `app_id` on the session. As the primary, this process then accepts
// `accepts` for the rest of its life. When another process holds the id,
// sends it `send` and waits (bounded) until it has been handled; the error
// says why it was not.
Result<InstanceRole> claim_instance(const std::string& app_id,
                                    std::span<const InstanceRequest> accepts,
                                    std::string_view send);

}  // namespace ulvaro::platform
