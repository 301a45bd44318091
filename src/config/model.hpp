#pragma once
// AppConfig: the persisted user configuration (config.json, the reply of
// get_config/set_config, the payload of "config:changed").
//
// The fields are declared once, in ULVARO_APP_CONFIG_FIELDS, in the order
// every JSON form writes them; that list drives the struct, the defaults,
// reading, writing and the dynamic form. Members carry the JSON key names.
#include <cstdint>
#include <string>
#include <vector>

#include "config/profile.hpp"
#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::config {

inline constexpr const char* kDefaultHistoryExcludePattern =
    "(?i)(api.?key|token|password|passphrase|secret)=\\S+";

// X(type, JSON key, default)
#define ULVARO_APP_CONFIG_FIELDS(X)                                                 \
    X(std::uint32_t, configVersion, 1)                                              \
    X(std::string, theme, "dark")                                                   \
    X(std::string, colorScheme, "one-dark")                                         \
    X(std::string, fontFamily, "Cascadia Mono, Cascadia Code, Consolas, monospace") \
    X(float, fontSize, 14.0f)                                                       \
    X(float, lineHeight, 1.2f)                                                      \
    X(std::uint64_t, scrollback, 10000)                                             \
    X(bool, copyOnSelect, true)                                                     \
    X(std::string, cursorStyle, "block")                                            \
    X(bool, cursorBlink, false)                                                     \
    X(bool, restoreSession, true)                                                   \
    X(std::string, animationLevel, "balanced")                                      \
    X(float, quakeHeight, 0.45f)                                                    \
    X(bool, quakeAutohide, true)                                                    \
    X(std::vector<Profile>, profiles, {})                                           \
    X(std::vector<std::string>, historyExcludePatterns, {kDefaultHistoryExcludePattern})

struct AppConfig {
#define ULVARO_DECLARE_FIELD(type, key, init) type key = init;
    ULVARO_APP_CONFIG_FIELDS(ULVARO_DECLARE_FIELD)
#undef ULVARO_DECLARE_FIELD

    bool operator==(const AppConfig&) const = default;
};

AppConfig default_app_config();

// The first failing check's message, in the fixed order of the checks.
Status validate_config(const AppConfig& config);

// True when some profile's name or command is blank after trimming Unicode white space.
bool has_blank_profile(const std::vector<Profile>& profiles);

// Members visited in ascending byte order of keys (repeats: last wins);
// unknown keys skipped; keys not given keep their defaults.
Result<AppConfig> read_app_config(const json::Value& v);

// Compact JSON, keys in declaration order.
std::string write_app_config_json(const AppConfig& config);

// The reply of get_config and set_config: the configuration's compact JSON,
// or the error text unchanged.
Result<std::string> respond_config(const Result<AppConfig>& outcome);

// The sixteen keys as a dynamic object; non-finite floats become null.
json::Value config_value(const AppConfig& config);
json::Value config_value_profiles(const std::vector<Profile>& profiles);

}  // namespace ulvaro::config
