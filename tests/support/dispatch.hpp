#pragma once
// Runs one command through the dispatcher, as the shell would hand it over.
#include <string>

#include "commands/dispatch.hpp"

namespace ulvaro::test {

// `args` is the JSON argument object; an unknown name answers "not found".
cmd::Reply call_command(const std::string& name, const std::string& args,
                        cmd::AppHandle* app = nullptr);

}  // namespace ulvaro::test
