#include "app/run.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/context.hpp"
#include "app/data_dir.hpp"
#include "app/instance.hpp"
#include "app/quake.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "config/config_file.hpp"
#include "config/themes.hpp"
#include "core/panic.hpp"
#include "logging/log.hpp"
#include "logging/logger.hpp"
#include "platform/exit_signals.hpp"
#include "platform/files.hpp"
#include "shell/assets.hpp"
#include "shell/shell.hpp"
#include "shell_integration/shell_integration.hpp"

namespace ulvaro {

namespace {

// A temporary that is still there this long after its last write was left
// by a write that a crash cut short; a younger one may be another
// instance's write under way.
constexpr std::chrono::minutes kStaleTempAge{10};

void remove_stale_temporaries() {
    for (const auto& dir : {app_data_dir(), config::themes_dir(), shell_integration::scripts_dir()})
        platform::remove_stale_temp_files(dir, kStaleTempAge);
}

}  // namespace

void run_main_thread(const std::function<int()>& body) {
    int code = 101;
    if (!run_catching_panic([&] { code = body(); })) code = 101;
    std::fflush(nullptr);
    _exit(code);
}

void begin_start_up() {
    mark_app_start();
    logging::init_logging();
    logging::install_panic_hook();
}

std::unique_ptr<cmd::AppHandle> build_back_end(std::shared_ptr<cmd::EventSink> events,
                                               std::string* theme) {
    remove_stale_temporaries();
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

void shut_down_on_exit_request(cmd::AppHandle& app) {
    if (auto s = platform::on_exit_request([&app] { shut_down(app); }); !s)
        logging::warn("ulvaro_lib", "failed to handle exit signals", {{"error", s.error()}});
}

std::unique_ptr<cmd::AppHandle> start_up(std::shared_ptr<cmd::EventSink> events,
                                         std::string* theme) {
    begin_start_up();
    return build_back_end(std::move(events), theme);
}

int run(int argc, char** argv) {
    run_main_thread([&] {
        mark_app_start();
        shell::ShellOptions options;
        bool toggle_drop_down = false;
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg(argv[i]);
            if (arg == "--automation") options.automation = true;
            if (arg == app::kToggleDropDownOption) toggle_drop_down = true;
        }
        // Before anything touches the data folder: a later start only hands
        // over to the app that runs on it.
        if (auto code =
                app::claim_or_hand_over(toggle_drop_down ? app::StartRequest::toggle_drop_down
                                                         : app::StartRequest::present))
            return *code;
        begin_start_up();
        static const app::AppContext context = app::load_app_context(shell::embedded_assets());
        options.context = &context;

        // The files and databases open on a thread of their own while this
        // one makes the window: the one waits on the disk, the other on the
        // display. The page runs only once both are done.
        std::unique_ptr<cmd::AppHandle> built;
        std::string theme;
        bool ok = false;
        std::jthread back_end;  // joined on every way out, a panic here included
        try {
            back_end = std::jthread(
                [&] { ok = run_catching_panic([&] { built = build_back_end(nullptr, &theme); }); });
        } catch (const std::system_error&) {
            panic("failed to start the back-end thread");
        }
        auto window = shell::open_window_shell(options);
        back_end.join();
        // Its panic was logged where it happened; it ends the process as one here would.
        if (!ok) return 101;

        // Lives until the process ends: background threads hold on to it.
        cmd::AppHandle* app = built.release();
        shut_down_on_exit_request(*app);
        options.background = shell::page_background(theme);
        // Started to toggle the drop-down: the window first shows as that.
        options.start_hidden = toggle_drop_down;
        options.setup = [app, toggle_drop_down] {
            Status s = setup_app(*app);
            if (s && toggle_drop_down) app::toggle_quake_window_or_warn(*app);
            return s;
        };
        app::serve_later_starts(*app);

        // Installs the event sink and the command dispatcher, loads the page
        // into window "main", shows it, runs the setup step and then the loop.
        const int code = shell::run_window_shell(*app, std::move(window), options);
        shut_down(*app);
        return code;
    });
}

}  // namespace ulvaro
