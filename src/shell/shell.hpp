#pragma once
// The window shell: one frameless window "main" with the page, named
// commands, streaming channels and events. Runs the GTK main loop.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace ulvaro::app {
struct AppContext;
}

namespace ulvaro::shell {

struct ShellOptions {
    bool automation = false;             // --automation: WebDriver may drive the view
    std::optional<std::string> dev_url;  // load the page from the dev server instead
    // Runs on the main thread once the window exists; a failure ends the process.
    std::function<Status()> setup;
    // Identity, window settings, grant and assets; built on the spot when null.
    const app::AppContext* context = nullptr;
    // The window stays hidden until the setup step (or anything later) shows it.
    bool start_hidden = false;
    // What the web view shows before the page has drawn, as "#rrggbb".
    std::string background = "#0d0f11";
};

// The page's base colour for its look ("dark", "light" or "system"), so the
// window does not flash another colour while the page loads.
std::string page_background(std::string_view theme);

// The window "main" and its web view, made but not yet shown.
struct Shell;

// Makes the window and starts its web process, whose page loads only once
// run_window_shell runs the loop; touches no state of the back end, so it
// may run while that is built on another thread. Fails without a display.
Result<Shell*> open_window_shell(const ShellOptions& options);

// Shows the opened window, runs setup, then the event loop; returns the exit
// code. A window that could not be opened is logged and ends with 1.
int run_window_shell(cmd::AppHandle& app, Result<Shell*> opened, const ShellOptions& options);

}  // namespace ulvaro::shell
