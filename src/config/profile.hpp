#pragma once
// Profile: one way to start a terminal (a shell, an SSH launch, a workspace
// script). Members carry the JSON key names; every JSON form writes all five.
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::config {

struct Profile {
    std::string name;                        // label shown for the profile
    std::string command;                     // bare program name or full path
    std::vector<std::string> args;           // arguments, in order
    std::optional<std::string> colorScheme;  // theme for panes started from it
    std::optional<bool> blocksEnabled;       // command blocks on or off for such panes

    bool operator==(const Profile&) const = default;
};

// One element of a `profiles` array: an object, or an array of the fields in order.
Result<Profile> read_profile(const json::Value& v);

// {"name":..,"command":..,"args":[..],"colorScheme":..|null,"blocksEnabled":..|null}
std::string write_profile_json(const Profile& p);
// A compact JSON array of profiles.
std::string write_profiles_json(const std::vector<Profile>& profiles);

// The same five keys as a dynamic value, absent options as null.
json::Value profile_value(const Profile& p);

}  // namespace ulvaro::config
