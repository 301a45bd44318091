#pragma once
// How the Windows pseudo-terminal layer finds a terminal program given by
// name: PATH (";"-separated) in order, in each directory the name as given,
// then the name with its extension replaced by each PATHEXT extension (".EXE"
// when PATHEXT is unset). Pure text handling; the caller says what exists.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulvaro::pty {

// The paths tried, in order.
std::vector<std::string> windows_program_candidates(const std::string& name,
                                                    const std::optional<std::string>& path_var,
                                                    const std::optional<std::string>& pathext_var);

// The first candidate that exists, else the name as given.
std::string windows_find_program(const std::string& name,
                                 const std::optional<std::string>& path_var,
                                 const std::optional<std::string>& pathext_var,
                                 const std::function<bool(const std::string&)>& exists);

}  // namespace ulvaro::pty
