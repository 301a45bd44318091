#include "platform/set_aside.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/files.hpp"

namespace ulvaro::platform {

Result<std::filesystem::path> set_aside_damaged(const std::filesystem::path& path,
                                                std::chrono::system_clock::time_point when) {
    const std::string base = fmt::format("{}.damaged-{:%Y%m%d-%H%M%S}", path.filename().string(),
                                         fmt::gmtime(std::chrono::system_clock::to_time_t(when)));
    // Bounded: a folder holding this many of one second's names is not one
    // to keep filling.
    for (int n = 1; n <= 1000; ++n) {
        auto target = path.parent_path() / (n == 1 ? base : fmt::format("{}-{}", base, n));
        auto moved = rename_unless_taken(path, target);
        if (!moved) return fail(moved.error());
        if (*moved) return target;
    }
    return fail(fmt::format("no free name beside {} to move it to", path.string()));
}

}  // namespace ulvaro::platform
