#pragma once
// One instance per data folder: a lock in the folder, and for the window app
// a name on the session that later starts hand their request over to.
#include <filesystem>
#include <optional>
#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace ulvaro::app {

// The command line of a start that toggles the drop-down window, for a
// desktop whose hot keys the app cannot grab.
inline constexpr const char* kToggleDropDownOption = "--toggle-drop-down";

// What a start of the window app asks of the one that already runs.
enum class StartRequest { present, toggle_drop_down };

// The name of the instance on its folder: the application identifier for
// the default data folder, else that with a short hash of the folder's
// canonical path, so apps on two folders never meet.
std::string instance_id(const std::filesystem::path& data_dir);

// Holds "<data folder>/instance.lock" for the rest of the process's life.
// Fails with "another Ulvaro is already using <folder>" while another
// process holds it, writing nothing. A folder where no lock can be made (no
// write access) is left to start-up, which says what fails there.
Status claim_data_folder();

// The window app's first step on its data folder. Empty: this process is the
// one instance and starts; requests of later starts reach it once
// serve_later_starts has run. Else the exit code to end with at once: 0 when
// the running instance took the request, 1 (after a line on standard error)
// when it could not be reached or the folder is in use without a session.
std::optional<int> claim_or_hand_over(StartRequest request);

// From now on later starts' requests act on this app (main thread).
void serve_later_starts(cmd::AppHandle& app);

}  // namespace ulvaro::app
