/*
 * Runs the window shell's setup step: notices, both watcher threads, the drop-down hot key, then
 * autohide. A watcher that cannot start panics, while a hot key that fails only logs a warning, so
 * setup_app returns success whenever it returns.
 */
#include "app/setup.hpp"

#include "app/instance.hpp"
#include "app/notices_command.hpp"
#include "app/quake.hpp"
#include "config/config_file.hpp"
#include "core/panic.hpp"
#include "logging/log.hpp"
#include "repo/repo_context.hpp"

namespace ulvaro {

void start_watchers(cmd::AppHandle& app) {
    // The detached thread keeps a reference to app, so the handle must outlive that thread.
    if (!spawn_detached([&app] { config::config_watcher(app, config::config_path()); }))
        panic("failed to start the configuration watcher");
    if (!repo::start_repo_watcher(app)) panic("failed to start the repository watcher");
}

Status setup_app(cmd::AppHandle& app) {
    app::announce_notices(app);
    start_watchers(app);
    // A key held by another program or a running instance costs only the
    // drop-down: the window works without it.
    if (auto s = app::register_quake_hotkey(app, app::quake_hotkey()); !s) {
        // Only the missing-X11 error gets the hint to bind the toggle option instead; any other
        // error is logged with its own text.
        if (s.error() == platform::kHotKeysNeedX11)
            logging::warn("ulvaro_lib", platform::kHotKeysNeedX11,
                          {{"instead", std::string("bind `ulvaro ") + app::kToggleDropDownOption +
                                           "` to Ctrl+` in the desktop's keyboard settings"}});
        else
            logging::warn("ulvaro_lib", "failed to register quake hotkey", {{"error", s.error()}});
    }
    app::attach_quake_autohide(app);
    return {};
}

}  // namespace ulvaro
