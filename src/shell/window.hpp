#pragma once
// The window "main" as the back end drives it (the drop-down toggle). Every
// method runs on the GTK main thread; use run_on_main from anywhere else.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/result.hpp"

namespace ulvaro::shell {

// A monitor's area in physical pixels.
struct MonitorRect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual Result<bool> is_visible() = 0;
    virtual Status hide() = 0;
    virtual Status show() = 0;
    virtual Status focus() = 0;
    // The monitor that holds the window; empty when there is none.
    virtual Result<std::optional<MonitorRect>> current_monitor() = 0;
    virtual Status set_position(std::int32_t x, std::int32_t y) = 0;  // physical pixels
    virtual Status set_size(std::uint32_t width, std::uint32_t height) = 0;
    // Called on every loss of the keyboard focus.
    virtual void on_focus_lost(std::function<void()> handler) = 0;
};

// The window while the shell runs, else nullptr. Main thread only.
MainWindow* main_window();

// True while a dialog of the app's own (a file chooser) is open over the
// window: its focus went there, not away from the app. Main thread only.
bool own_dialog_open();

// Runs fn on the GTK main thread and waits for it to finish; runs it at once
// when called there already.
void run_on_main(const std::function<void()>& fn);

}  // namespace ulvaro::shell
