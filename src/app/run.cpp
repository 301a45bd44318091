#include "app/run.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "app/context.hpp"
#include "app/data_dir.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "config/config_file.hpp"
#include "core/panic.hpp"
#include "logging/log.hpp"
#include "logging/logger.hpp"
#include "shell/assets.hpp"
#include "shell/shell.hpp"
#include "shell_integration/shell_integration.hpp"

namespace ulvaro {

void run_main_thread(const std::function<int()>& body) {
    int code = 101;
    if (!run_catching_panic([&] { code = body(); })) code = 101;
    std::fflush(nullptr);
    _exit(code);
}

std::unique_ptr<cmd::AppHandle> start_up(std::shared_ptr<cmd::EventSink> events,
                                         std::string* theme) {
    mark_app_start();
    logging::init_logging();
    logging::install_panic_hook();
    // Loaded once so that config.json and the themes exist; only its look is
    // used here, and a broken file must not stop the app.
    auto config = config::load_config();
    if (!config)
        logging::error("ulvaro_lib", "failed to initialize configuration",
                       {{"error", config.error()}});
    if (theme) *theme = config ? config->theme : config::AppConfig().theme;
    auto app = build_app_handle(std::move(events));
    // Ready for the user's shell profile to load; never loaded from here.
    if (auto s = shell_integration::install_all_scripts(); !s)
        logging::warn("ulvaro_lib", "failed to write shell integration scripts",
                      {{"error", s.error()}});
    return app;
}

int run(int argc, char** argv) {
    run_main_thread([&] {
        bool automation = false;
        for (int i = 1; i < argc; ++i)
            if (std::string_view(argv[i]) == "--automation") automation = true;

        // Lives until the process ends: background threads hold on to it.
        std::string theme;
        cmd::AppHandle* app = start_up(nullptr, &theme).release();

        shell::ShellOptions options;
        options.automation = automation;
        options.background = shell::page_background(theme);
        options.setup = [app] { return setup_app(*app); };

        static const app::AppContext context = app::load_app_context(shell::embedded_assets());
        options.context = &context;
        // Installs the event sink and the command dispatcher, creates window
        // "main", runs the setup step and then the event loop.
        const int code = shell::run_window_shell(*app, options);
        stop_mcp_servers(*app);
        close_databases(*app);
        return code;
    });
}

}  // namespace ulvaro
