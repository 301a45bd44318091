// Loaded into the web process: takes channel deliveries from the window shell
// as bytes and hands them to the page as a Uint8Array. A script call would
// carry them as text, base64 of every byte, converted on the page's own
// thread: under a flood that cost about as much as the widget's parsing.
//
// Messages: "ulvaro:ready" to the view once a page exists, so the shell knows
// deliveries can come this way; "ulvaro:deliver" (x@ay) from the view, a
// channel and its frames, answered with (dd): the output bytes the channel's
// consumer has finished with (-1: it did not say) and the bytes it would have
// in hand (0: it did not say), once the page's answer has settled.
#include <fontconfig/fontconfig.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <thread>

#include "shell/page_answer.hpp"
#include "shell/page_wire.hpp"
#include "shell/web_process_start.hpp"
#include "web_process.hpp"

namespace {

constexpr const char* kContextKey = "ulvaro-page-context";

// One delivery's answer, sent once: by the page's own answer, its promise
// settling either way, or a failure on the way. The message, which holds the
// delivery's bytes, goes once it is answered: the settling functions keep the
// rest until the page's collector takes them, and under a flood the bytes of
// every delivery since the last collection added up to some 25 MB.
struct Answer {
    WebKitUserMessage* message;
    bool sent = false;
    int refs = 1;
};

void release(gpointer data) {
    auto* a = static_cast<Answer*>(data);
    if (--a->refs > 0) return;
    g_clear_object(&a->message);
    delete a;
}

void send(Answer* a, double consumed, double window) {
    if (a->sent) return;
    a->sent = true;
    webkit_user_message_send_reply(
        a->message, webkit_user_message_new(ulvaro::shell::kPageAnswer,
                                            g_variant_new("(dd)", consumed, window)));
    g_clear_object(&a->message);
}

void send_value(Answer* a, JSCValue* v) {
    const ulvaro::shell::AnswerValue told = ulvaro::shell::read_answer_value(v);
    send(a, told.consumed, told.window);
}

void settled(JSCValue* v, gpointer data) {
    send_value(static_cast<Answer*>(data), v);
}

void rejected(JSCValue*, gpointer data) {
    send(static_cast<Answer*>(data), -1, 0);
}

JSCValue* settle_function(JSCContext* ctx, Answer* a, GCallback fn) {
    ++a->refs;
    return jsc_value_new_function(ctx, nullptr, fn, a, release, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
}

// A byte array of exactly `size` bytes.
bool fits(JSCValue* room, gsize size) {
    if (!jsc_value_is_typed_array(room) ||
        jsc_value_typed_array_get_type(room) != JSC_TYPED_ARRAY_UINT8)
        return false;
    gsize length = 0;
    jsc_value_typed_array_get_data(room, &length);
    return length == size;
}

// Room for a delivery in the page's own memory, which its collector counts:
// bytes lent from the message would be invisible to it. The page lends a
// buffer it reuses once the delivery's messages are parsed; without that, or
// should its answer not fit, a new array.
JSCValue* page_buffer(JSCContext* ctx, JSCValue* bridge, gsize size) {
    JSCValue* take = jsc_value_object_get_property(bridge, "frameBuffer");
    JSCValue* room = nullptr;
    if (jsc_value_is_function(take)) {
        room = jsc_value_function_call(take, G_TYPE_DOUBLE, static_cast<double>(size), G_TYPE_NONE);
        if (jsc_context_get_exception(ctx)) {
            jsc_context_clear_exception(ctx);
            g_clear_object(&room);
        }
        if (room && !fits(room, size)) g_clear_object(&room);
    }
    g_object_unref(take);
    return room ? room : jsc_value_new_typed_array(ctx, JSC_TYPED_ARRAY_UINT8, size);
}

// Hands the frames to the page's deliverFrames(channel, bytes) and answers
// with what it returns, waiting for a promise to settle.
void deliver(JSCContext* ctx, Answer* a, gint64 channel, GVariant* frames) {
    JSCValue* bridge = jsc_context_get_value(ctx, "__ULVARO_IPC__");
    JSCValue* fn = jsc_value_is_object(bridge)
                       ? jsc_value_object_get_property(bridge, "deliverFrames")
                       : nullptr;
    if (!fn || !jsc_value_is_function(fn)) {
        send(a, -1, 0);
        g_clear_object(&fn);
        g_object_unref(bridge);
        return;
    }
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(frames, &size, 1);
    JSCValue* bytes = page_buffer(ctx, bridge, size);
    if (size > 0) std::memcpy(jsc_value_typed_array_get_data(bytes, nullptr), data, size);
    JSCValue* result = jsc_value_function_call(fn, G_TYPE_DOUBLE, static_cast<double>(channel),
                                               JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
    if (jsc_context_get_exception(ctx)) {
        jsc_context_clear_exception(ctx);
        send(a, -1, 0);
    } else if (result && jsc_value_is_object(result) &&
               jsc_value_object_has_property(result, "then")) {
        JSCValue* ok = settle_function(ctx, a, G_CALLBACK(settled));
        JSCValue* failed = settle_function(ctx, a, G_CALLBACK(rejected));
        JSCValue* chained = jsc_value_object_invoke_method(result, "then", JSC_TYPE_VALUE, ok,
                                                           JSC_TYPE_VALUE, failed, G_TYPE_NONE);
        if (jsc_context_get_exception(ctx)) {
            jsc_context_clear_exception(ctx);
            send(a, -1, 0);
        }
        g_clear_object(&chained);
        g_object_unref(ok);
        g_object_unref(failed);
    } else if (result) {
        send_value(a, result);
    } else {
        send(a, -1, 0);
    }
    g_clear_object(&result);
    g_object_unref(bytes);
    g_object_unref(fn);
    g_object_unref(bridge);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), ulvaro::shell::kPageDeliver) != 0)
        return FALSE;
    auto* a = new Answer{WEBKIT_USER_MESSAGE(g_object_ref(message))};
    GVariant* params = webkit_user_message_get_parameters(message);
    auto* ctx = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
    if (!ctx || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(xay)"))) {
        send(a, -1, 0);
    } else {
        gint64 channel = 0;
        GVariant* frames = nullptr;
        g_variant_get(params, "(x@ay)", &channel, &frames);
        deliver(ctx, a, channel, frames);
        g_variant_unref(frames);
    }
    release(a);
    return TRUE;
}

// Each new document of the page's top frame: its script context is the one
// deliveries go to.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    g_object_set_data_full(G_OBJECT(page), kContextKey,
                           webkit_frame_get_js_context_for_script_world(frame, world),
                           g_object_unref);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(ulvaro::shell::kPageReady, nullptr), nullptr, nullptr,
        nullptr);
}

// On a machine with 16 GB or more the engine lets the heap grow to up to four
// times its size after a collection before the next; under a flood the
// widget's parsing leaves garbage at such a rate that the page then held
// 120 MB of it between collections. Collecting once half as much again has
// been allocated halves a flood's growth, for a collection about once a
// second of a few milliseconds. A value the environment gives the engine is
// left alone.
constexpr double kHeapGrowthMaxIncrease = 0.5;

void bound_heap_growth() {
    if (g_getenv("JSC_heapGrowthMaxIncrease")) return;
    jsc_options_set_double("heapGrowthMaxIncrease", kHeapGrowthMaxIncrease);
}

// The engine reads the font configuration (and the font list) on the page's
// thread when it first lays out text, some 7 ms of parsing there. Read on a
// thread of its own while the process is still starting, it is in place by
// then; fontconfig keeps one configuration, whichever thread reads it first.
void read_font_configuration() {
    std::thread([] { FcConfigGetCurrent(); }).detach();
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    read_font_configuration();
    ulvaro::shell::forget_libraries_first(ulvaro::shell::kWebProcessFirst);
    bound_heap_growth();
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
