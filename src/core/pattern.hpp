#pragma once
// Regular expressions given by the user (RE2 syntax), compiled one way
// everywhere: a bad one is reported to the caller, never printed.
#include <re2/re2.h>

#include <memory>
#include <string>

namespace ulvaro {

// The compiled pattern; check ok() and error() for a bad one.
std::unique_ptr<RE2> compile_pattern(const std::string& pattern);

}  // namespace ulvaro
