#include "shell/main_loop.hpp"

#include <glib.h>

#include "core/panic.hpp"

namespace ulvaro::shell {

// Runs fn on the main loop at default priority. On the main thread itself it
// runs later, not inside the caller: a call taken there (a window close from
// within the web view's own signal) must behave as one taken elsewhere.
void post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    auto run = [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        run_catching_panic(*f);
        return G_SOURCE_REMOVE;
    };
    auto drop = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    if (!g_main_context_is_owner(g_main_context_default())) {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run, boxed, drop);
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run, boxed, drop);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace ulvaro::shell
