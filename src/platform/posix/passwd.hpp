#pragma once
// The calling user's entry of the password database, for what the
// environment does not say (home folder, login shell).
#include <optional>
#include <string>

namespace ulvaro::platform::posix {

struct PasswdEntry {
    std::string home;
    std::string shell;
};

std::optional<PasswdEntry> own_passwd_entry();

}  // namespace ulvaro::platform::posix
