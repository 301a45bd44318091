#include "shell/caret_blink.hpp"

#include <cstdint>

namespace ulvaro::shell {
namespace {

constexpr const char* kBlink = "gtk-cursor-blink";
constexpr const char* kBlinkTime = "gtk-cursor-blink-time";
constexpr const char* kBlinkTimeout = "gtk-cursor-blink-timeout";
// Some six days, a blink's on and off (the engine toggles every half of it);
// small enough that GTK's own entries can still scale it without overflow.
constexpr gint kNeverBlinks = 1 << 29;
constexpr gint kDefaultTimeoutS = 10;
constexpr const char* kCaretHiddenScript = "window.__ULVARO_IPC__?.caretHidden?.() === true";

struct CaretBlink {
    GtkSettings* settings = nullptr;
    WebKitWebView* view = nullptr;
    gint64 last_input_us = 0;
    std::uint64_t inputs = 0;  // a page answer older than the last input is dropped
    guint timer = 0;
    bool paused = false;
};

struct Question {
    CaretBlink* blink;
    std::uint64_t inputs;
};

gint64 idle_limit_us(GtkSettings* settings) {
    gint seconds = kDefaultTimeoutS;
    g_object_get(settings, kBlinkTimeout, &seconds, nullptr);
    return static_cast<gint64>(seconds > 0 ? seconds : kDefaultTimeoutS) * G_USEC_PER_SEC;
}

void arm(CaretBlink* c, gint64 in_us);

void resume(CaretBlink* c) {
    if (!c->paused) return;
    c->paused = false;
    // Back to the desktop's own value, and to its later changes.
    gtk_settings_reset_property(c->settings, kBlinkTime);
}

void answered(GObject* view, GAsyncResult* result, gpointer data) {
    Question q = *static_cast<Question*>(data);
    delete static_cast<Question*>(data);
    bool hidden = false;
    if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                 nullptr)) {
        hidden = jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        g_object_unref(v);
    }
    CaretBlink* c = q.blink;
    if (q.inputs != c->inputs) return;  // input came meanwhile and armed the timer again
    if (hidden && !c->paused) {
        c->paused = true;
        g_object_set(c->settings, kBlinkTime, kNeverBlinks, nullptr);
    } else if (!hidden) {
        // A caret the user sees blinks as the engine has it.
        resume(c);
    }
    // The keyboard can move without a key or click (a dialog opening, a
    // pane taking it back): asked again after another idle spell.
    arm(c, idle_limit_us(c->settings));
}

gboolean idle_check(gpointer data) {
    auto* c = static_cast<CaretBlink*>(data);
    c->timer = 0;
    const gint64 idle = g_get_monotonic_time() - c->last_input_us;
    const gint64 limit = idle_limit_us(c->settings);
    if (idle < limit) {
        arm(c, limit - idle);
        return G_SOURCE_REMOVE;
    }
    webkit_web_view_evaluate_javascript(c->view, kCaretHiddenScript, -1, nullptr, nullptr,
                                        nullptr, answered, new Question{c, c->inputs});
    return G_SOURCE_REMOVE;
}

void arm(CaretBlink* c, gint64 in_us) {
    if (c->timer) return;
    c->timer = g_timeout_add(static_cast<guint>(in_us / 1000 + 1), idle_check, c);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
    auto* c = static_cast<CaretBlink*>(data);
    c->last_input_us = g_get_monotonic_time();
    ++c->inputs;
    resume(c);
    arm(c, idle_limit_us(c->settings));
    return FALSE;
}

}  // namespace

void manage_caret_blink(GtkWindow* window, WebKitWebView* view) {
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
    gboolean blinks = TRUE;
    g_object_get(settings, kBlink, &blinks, nullptr);
    if (!blinks) {
        g_object_set(settings, kBlink, TRUE, kBlinkTime, kNeverBlinks, nullptr);
        return;
    }
    auto* c = new CaretBlink{settings, view, g_get_monotonic_time()};  // lives as the window does
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_input), c);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_input), c);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), c);
    arm(c, idle_limit_us(settings));
}

}  // namespace ulvaro::shell
