#pragma once
// Which events pass: directives "target=level" (target as a prefix), bare
// levels as the default for every other target, and bare targets (all levels).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "logging/log.hpp"

namespace ulvaro::logging {

inline constexpr std::string_view kDefaultFilter = "ulvaro=debug,info";
inline constexpr std::string_view kFilterEnvVar = "ULVARO_LOG";

class LevelFilter {
public:
    // Comma-separated directives; empty pieces are skipped. One invalid piece
    // fails the whole text. No directives at all lets nothing pass.
    static Result<LevelFilter> parse(std::string_view text);
    // From the environment variable's raw value (null when unset): the
    // built-in filter unless the value is valid UTF-8 and parses.
    static LevelFilter from_env_value(const char* value);
    static LevelFilter built_in();

    bool enabled(Level level, std::string_view target) const;

private:
    // min: the least severe level that passes; empty: "off".
    struct Directive {
        std::optional<std::string> target;
        std::optional<Level> min;
    };
    std::vector<Directive> directives_;
};

}  // namespace ulvaro::logging
