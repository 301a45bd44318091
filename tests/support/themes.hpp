#pragma once
// A valid colour theme for tests that save one.
#include <string>

#include "config/themes.hpp"

namespace ulvaro::test {

// Every colour white or black but the background.
config::ThemeScheme plain_theme(const std::string& background);

}  // namespace ulvaro::test
