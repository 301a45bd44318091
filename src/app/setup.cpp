#include "app/setup.hpp"

#include "app/quake.hpp"
#include "config/config_file.hpp"
#include "core/panic.hpp"
#include "repo/repo_context.hpp"

namespace ulvaro {

void start_watchers(cmd::AppHandle& app) {
    if (!spawn_detached([&app] { config::config_watcher(app, config::config_path()); }))
        panic("failed to start the configuration watcher");
    if (!repo::start_repo_watcher(app)) panic("failed to start the repository watcher");
}

Status setup_app(cmd::AppHandle& app) {
    start_watchers(app);
    if (auto s = app::register_quake_hotkey(app, app::quake_hotkey()); !s) return s;
    app::attach_quake_autohide(app);
    return {};
}

}  // namespace ulvaro
