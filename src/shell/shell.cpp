#include "shell/shell.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro; ours is the result type

#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/context.hpp"
#include "commands/dispatch.hpp"
#include "commands/executor.hpp"
#include "core/panic.hpp"
#include "json/read.hpp"
#include "logging/log.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/caret_blink.hpp"
#include "shell/channel_hub.hpp"
#include "shell/downloads.hpp"
#include "shell/drops.hpp"
#include "shell/early_answers.hpp"
#include "shell/file_chooser.hpp"
#include "shell/gl_renderer.hpp"
#include "shell/intake.hpp"
#include "shell/links.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_wire.hpp"
#include "shell/web_process_start.hpp"
#include "shell/window.hpp"
#include "web_process.hpp"

namespace ulvaro::shell {
namespace {

constexpr const char* kTarget = "ulvaro_lib::shell";
constexpr const char* kScheme = "ulvaro";
constexpr const char* kOrigin = "ulvaro://localhost";
// Calls up to this size are read on the main thread when nothing is ahead of
// them: that takes microseconds, a switch to the intake thread far longer.
constexpr std::size_t kSmallCall = 4096;

class ShellEvents : public cmd::EventSink {
public:
    Status emit(std::string_view event, std::string json_payload) override;
};

}  // namespace

static Shell* g_shell = nullptr;  // main thread only

struct Shell final : MainWindow {
    cmd::AppHandle* app = nullptr;
    const app::AppContext* context = nullptr;
    cmd::Executor* executor = nullptr;
    CallIntake* intake = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::string start_uri;
    std::string key;
    std::vector<std::string> origins;          // "<scheme>://<host>" the page may come from
    std::vector<std::string> bridge_patterns;  // the pages the bridge reaches
    bool bridge_has_answers = false;           // the bridge still holds the early replies
    std::shared_ptr<ChannelHub> channels;
    std::map<std::string, std::set<std::int64_t>> listeners;  // event → listener ids
    bool gl_renderer_asked = false;
    std::optional<std::string> gl_renderer;  // once found, told to every page that loads
    std::vector<std::function<void()>> focus_lost;
    bool page_closes = false;  // the page asked to close and has asked the user already
    std::function<Status()> setup;
    int exit_code = 0;
    // The last pointer press on the page, for dragging the frameless window.
    struct Press {
        guint button = 0;
        gint x_root = 0, y_root = 0;
        guint32 time = 0;
    };
    std::optional<Press> last_press;

    bool own_origin() const {
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri) return false;
        std::string_view u(uri);
        for (const std::string& o : origins)
            if (u.starts_with(o) && u.size() > o.size() && u[o.size()] == '/') return true;
        return false;
    }

    // --- MainWindow
    Result<bool> is_visible() override { return gtk_widget_get_visible(GTK_WIDGET(window)) != 0; }
    Status hide() override {
        gtk_widget_hide(GTK_WIDGET(window));
        return {};
    }
    Status show() override {
        gtk_widget_show(GTK_WIDGET(window));
        return {};
    }
    Status focus() override {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        guint32 time = GDK_CURRENT_TIME;
        if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
        gtk_window_present_with_time(window, time);
        return {};
    }
    Result<std::optional<MonitorRect>> current_monitor() override {
        gtk_widget_realize(GTK_WIDGET(window));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (!gdk) return fail("the window has no native surface");
        GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
        if (!m) return std::optional<MonitorRect>();
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        const int scale = gdk_monitor_get_scale_factor(m);
        return std::optional<MonitorRect>(
            MonitorRect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                        static_cast<std::uint32_t>(r.height * scale)});
    }
    int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }
    Status set_position(std::int32_t x, std::int32_t y) override {
        gtk_window_move(window, x / scale(), y / scale());
        return {};
    }
    Status set_size(std::uint32_t width, std::uint32_t height) override {
        const auto clamp = [](std::uint32_t v) {
            return static_cast<int>(std::min<std::uint32_t>(v, 1u << 24));
        };
        gtk_window_resize(window, std::max(1, clamp(width) / scale()),
                          std::max(1, clamp(height) / scale()));
        return {};
    }
    void on_focus_lost(std::function<void()> handler) override {
        focus_lost.push_back(std::move(handler));
    }

    // What the page last asked for, until the window manager's answer.
    std::optional<bool> maximize_requested;
    void set_maximized(bool on) {
        maximize_requested = on;
        if (on)
            gtk_window_maximize(window);
        else
            gtk_window_unmaximize(window);
    }

    // --- built-in operations of the page
    Result<std::string> run_operation(const Operation& op, const json::Value& args, bool own) {
        if (auto ok = check_operation(op, app::kMainWindow, own); !ok) return fail(ok.error());
        const std::string& n = op.name;
        if (op.area == "window") {
            if (n == "minimize") {
                gtk_window_iconify(window);
            } else if (n == "maximize") {
                set_maximized(true);
            } else if (n == "unmaximize") {
                set_maximized(false);
            } else if (n == "toggle_maximize" || n == "internal_toggle_maximize") {
                // Until the window manager confirms a request, the state GTK
                // reports is the old one: a quick second toggle must undo the
                // first, not repeat it.
                set_maximized(!maximize_requested.value_or(gtk_window_is_maximized(window)));
            } else if (n == "close") {
                page_closes = true;
                gtk_window_close(window);
            } else if (n == "start_dragging") {
                if (!last_press) return fail("no pointer press to drag from");
                gtk_window_begin_move_drag(window, static_cast<gint>(last_press->button),
                                           last_press->x_root, last_press->y_root,
                                           last_press->time);
            } else {
                return fail("plugin:window|" + n + " is not available in this window shell");
            }
            return std::string(cmd::kNull);
        }
        if (op.area == "event" && (n == "listen" || n == "unlisten")) {
            const json::Value* event = args.is_object() ? args.find("event") : nullptr;
            const json::Value* id =
                args.is_object() ? args.find(n == "listen" ? "handler" : "eventId") : nullptr;
            if (!event || !event->is_string() || !id)
                return fail("plugin:event|" + n + " needs an event name and a listener id");
            auto lid = json::to_i64(*id);
            if (!lid) return fail(lid.error());
            if (n == "listen") {
                listeners[event->text].insert(*lid);
                return std::to_string(*lid);
            }
            listeners[event->text].erase(*lid);
            return std::string(cmd::kNull);
        }
        return fail("plugin:" + op.area + "|" + n + " is not available in this window shell");
    }

    void eval(const std::string& script) {
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

namespace {

Status ShellEvents::emit(std::string_view event, std::string json_payload) {
    post_to_main([name = std::string(event), payload = std::move(json_payload)] {
        Shell* s = g_shell;
        if (!s) return;
        auto it = s->listeners.find(name);
        if (it == s->listeners.end() || it->second.empty()) return;
        s->eval(event_script(name, payload));
    });
    return {};
}

// Answers a held page call and lets go of it; main thread only.
void answer_now(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
}

// Answers a held page call on the main thread.
void answer_later(WebKitScriptMessageReply* reply, JSCContext* ctx, std::string text) {
    post_to_main([reply, ctx, text = std::move(text)] { answer_now(reply, ctx, text); });
}

// Runs on the intake thread: reading the call and checking its key are the
// costly parts; the window's own operations still run on the main thread.
void take_call(Shell* s, const std::string& text, bool own, std::uint64_t generation,
               WebKitScriptMessageReply* reply, JSCContext* ctx) {
    auto request = accept_request(text, s->key);
    if (!request) return answer_later(reply, ctx, err_reply(request.error()));
    if (auto op = parse_operation(request->cmd)) {
        post_to_main([s, op = std::move(*op), args = std::move(request->args), own, reply, ctx] {
            auto r = s->run_operation(op, args, own);
            answer_now(reply, ctx, r ? ok_reply(*r) : err_reply(r.error()));
        });
        return;
    }
    if (!own) return answer_later(reply, ctx, err_reply(kRefusedOrigin));
    cmd::Call call;
    call.name = request->cmd;
    call.body = std::move(request->args);
    call.app = s->app;
    call.channels = [hub = s->channels,
                     generation](const json::Value& ref) -> Result<cmd::ChannelPtr> {
        auto id = channel_reference(ref);
        if (!id) return fail(id.error());
        return hub->open(*id, generation);
    };
    s->executor->submit(std::move(call),
                        [reply, ctx, name = request->cmd](std::optional<cmd::Reply> r) {
                            answer_later(reply, ctx, call_reply_text(name, r));
                        });
}

gboolean on_ipc(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                gpointer data) {
    auto* s = static_cast<Shell*>(data);
    JSCContext* ctx = jsc_value_get_context(value);
    gchar* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    // Where the call came from is judged now, for the page that sent it.
    const bool own = s->own_origin();
    const std::uint64_t generation = s->channels->generation();
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    const bool small = text.size() <= kSmallCall;
    auto job = [s, text = std::move(text), own, generation, reply, ctx] {
        take_call(s, text, own, generation, reply, ctx);
    };
    if (small)
        s->intake->run_or_post(std::move(job));
    else
        s->intake->post(std::move(job));
    return TRUE;
}

// Bytes that own the text they hold.
GBytes* owned_bytes(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const AssetEntry* entry = path ? s->context->assets.find(path) : nullptr;
    Result<std::string> body = entry ? decode(*entry) : fail(std::string("not found"));
    if (!body) {
        GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s", path ? path : "",
                                  body.error().c_str());
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    GBytes* bytes = owned_bytes(std::move(*body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const std::string type(content_type(path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A GL context takes tens of milliseconds to make, and the web process makes
// its own while the page loads: the renderer is asked once the page has
// loaded, on a thread of its own over a display connection of its own. The
// panes draw with the widget's own renderer until the page learns it, so the
// first prompt waits for none of it. Later pages are told the name found.
void tell_gl_renderer(Shell* s) {
    if (s->gl_renderer) {
        s->eval(gl_renderer_script(*s->gl_renderer));
        return;
    }
    if (s->gl_renderer_asked) return;
    s->gl_renderer_asked = true;
    std::string display = gdk_display_get_name(gdk_display_get_default());
    std::thread([s, display = std::move(display)] {
        std::string name;
        run_catching_panic([&] { name = gl_renderer_name(display); });
        post_to_main([s, name = std::move(name)] {
            s->gl_renderer = name;
            s->eval(gl_renderer_script(name));
        });
    }).detach();
}

// The bridge at every page's document start, in the top frame of the
// application's own pages only, with `early_answers` (none when empty).
void add_bridge_script(Shell* s, std::string_view early_answers) {
    std::vector<const gchar*> allow;
    for (const std::string& p : s->bridge_patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    std::string bridge = bridge_script(s->key, early_answers);
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_remove_all_scripts(s->content);
    webkit_user_content_manager_add_script(s->content, script);
    webkit_user_script_unref(script);
    s->bridge_has_answers = !early_answers.empty();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (event == WEBKIT_LOAD_FINISHED) tell_gl_renderer(s);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // The early replies were true as the first page started; a reload asks afresh.
    if (s->bridge_has_answers) add_bridge_script(s, {});
    // Listeners and channels belong to the page that registered them.
    s->channels->new_page();
    s->listeners.clear();
}

gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (e->type == GDK_BUTTON_PRESS)
        s->last_press = Shell::Press{e->button, static_cast<gint>(e->x_root),
                                     static_cast<gint>(e->y_root), e->time};
    return FALSE;
}

// A key grab (the drop-down hot key, anybody's shortcut) makes X report a
// focus loss although the window keeps the input focus; only a real move of
// the focus elsewhere counts.
bool still_holds_focus(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    const Window ours = GDK_WINDOW_XID(gdk);
    // The focused window may be destroyed between the two requests; its
    // BadWindow must not reach GDK's default handler, which ends the process.
    GdkDisplay* gdk_display = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(gdk_display);
    bool holds = false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    for (int depth = 0; focus != None && focus != PointerRoot && depth < 16; ++depth) {
        if (focus == ours) {
            holds = true;
            break;
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        focus = parent;
    }
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) return false;
    return holds;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
        static_cast<Shell*>(data)->maximize_requested.reset();
    return FALSE;
}

// A close asked for from outside the page goes to the page first, which asks
// before it ends running programs and then closes itself; a page that does
// not listen for it lets the window close at once.
constexpr std::string_view kCloseRequested = "window:close-requested";
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (s->page_closes) return FALSE;
    auto it = s->listeners.find(std::string(kCloseRequested));
    if (it == s->listeners.end() || it->second.empty()) return FALSE;
    s->eval(event_script(kCloseRequested, "null"));
    return TRUE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (gtk_widget_get_visible(widget) && still_holds_focus(widget)) return FALSE;
    for (auto& handler : s->focus_lost) run_catching_panic(handler);
    return FALSE;
}

// Refuses navigation of the main frame away from the application's page, so
// a stray link cannot replace the page (and reach its commands).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string_view uri = webkit_uri_request_get_uri(req);
    for (const std::string& o : s->origins) {
        if (uri.starts_with(o + "/")) return FALSE;
        // A file the page made itself (an exported configuration) is saved,
        // never shown in place of the page.
        if (uri.starts_with("blob:" + o + "/")) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
    }
    if (uri == "about:blank") return FALSE;
    logging::warn(kTarget, "refused navigation away from the page", {{"uri", std::string(uri)}});
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The page extension's folder beside the program: the build's, else the
// installed one.
std::optional<std::string> page_extension_dir() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return std::nullopt;
    gchar* dir = g_path_get_dirname(exe);
    std::optional<std::string> found;
    for (const char* rel : {kBuiltExtensionDir, kInstalledExtensionDir}) {
        gchar* candidate = g_build_filename(dir, rel, nullptr);
        if (g_file_test(candidate, G_FILE_TEST_IS_DIR)) found = candidate;
        g_free(candidate);
        if (found) break;
    }
    g_free(dir);
    g_free(exe);
    return found;
}

void on_initialize_web_extensions(WebKitWebContext* web, gpointer) {
    if (auto dir = page_extension_dir())
        webkit_web_context_set_web_extensions_directory(web, dir->c_str());
    else
        logging::info(kTarget,
                      "no page extension beside the program; output reaches the page as text");
}

// Only native code in the web process sends these: the page extension.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kPageReady) != 0) return FALSE;
    static_cast<Shell*>(data)->channels->use_frames(true);
    return TRUE;
}

// A new web process tells again once it has the extension.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Shell*>(data)->channels->use_frames(false);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* s = static_cast<Shell*>(data);
    const app::Identity& id = s->context->identity;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, id.product_name.c_str());
    webkit_application_info_set_version(info, id.semver.major, id.semver.minor, id.semver.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), s);
}

GdkPixbuf* icon_pixbuf(const app::Icon& icon) {
    auto* copy = new std::vector<std::uint8_t>(icon.rgba);
    return gdk_pixbuf_new_from_data(
        copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
        [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy);
}

}  // namespace

std::string page_background(std::string_view theme) {
    // --color-bg-base of the page's two looks; "system" starts dark, the
    // page's own default look.
    return theme == "light" ? "#f8f9fa" : "#0d0f11";
}

MainWindow* main_window() {
    return g_shell;
}

void run_on_main(const std::function<void()>& fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post_to_main([&fn, &done] {
        run_catching_panic(fn);
        done.set_value();
    });
    finished.wait();
}

namespace {

// The built page holds its scripts and styles and comes to the web process in
// one piece, at its own address; through the scheme it would come in 8 KiB
// reads, each a trip through both processes. The scheme still serves the same
// file, for a reload and for a page without the built one.
//
// The load starts the web process, so the page is decoded beforehand, while
// the toolkit starts: decoded at the load, it kept the web process waiting.
std::future<Result<std::string>> decode_start_page(const AssetEntry* page) {
    if (!page) {
        std::promise<Result<std::string>> none;
        none.set_value(fail(std::string("no built page")));
        return none.get_future();
    }
    return std::async(std::launch::async, [page] { return decode(*page); });
}

void load_start_page(Shell* s, std::future<Result<std::string>> page) {
    Result<std::string> body = page.get();
    start_with_libraries_first(kWebProcessFirst, [&] {
        if (!body) {
            webkit_web_view_load_uri(s->view, s->start_uri.c_str());
            return;
        }
        GBytes* bytes = owned_bytes(std::move(*body));
        webkit_web_view_load_bytes(s->view, bytes, "text/html", "UTF-8", s->start_uri.c_str());
        g_bytes_unref(bytes);
    });
}

}  // namespace

Result<Shell*> open_window_shell(const ShellOptions& options) {
    static std::optional<app::AppContext> own_context;
    const app::AppContext* context = options.context;
    if (!context) context = &own_context.emplace(app::build_app_context(embedded_assets()));
    const app::WindowSettings* settings = context->window(app::kMainWindow);
    if (!settings) return fail("no window \"main\" in the application context");

    auto start_page =
        decode_start_page(options.dev_url ? nullptr : context->assets.find("/" + settings->url));
    g_set_prgname(context->identity.identifier.c_str());
    g_set_application_name(context->identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    // Both halves of the window's class name the desktop entry; the toolkit
    // would capitalise the second.
    gdk_set_program_class(context->identity.identifier.c_str());

    auto* s = new Shell();  // lives until the process ends, like the loop's users
    s->context = context;
    s->executor = new cmd::Executor();
    s->intake = new CallIntake();
    s->key = new_call_key();
    s->origins.push_back(kOrigin);
    s->start_uri = std::string(kOrigin) + "/" + settings->url;
    if (options.dev_url) {
        std::string dev = *options.dev_url;
        while (dev.ends_with('/')) dev.pop_back();
        s->origins.push_back(dev);
        s->start_uri = dev + "/" + settings->url;
    }

    WebKitWebContext* web = webkit_web_context_new();
    g_signal_connect(web, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
                     nullptr);
    attach_downloads(web, [](std::string_view event, std::string payload) {
        (void)ShellEvents().emit(event, std::move(payload));
    });
    webkit_web_context_register_uri_scheme(web, kScheme, on_scheme_request, s, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(web, TRUE);
        g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), s);
    }

    s->content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(s->content, "ipc",
                                                                           nullptr);
    g_signal_connect(s->content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc), s);

    s->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", s->content,
                     "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    s->channels = std::make_shared<ChannelHub>(s->view);
    WebKitSettings* ws = webkit_web_view_get_settings(s->view);
    webkit_settings_set_enable_javascript(ws, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(ws, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(ws, FALSE);

    s->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(s->window, settings->title.c_str());
    gtk_window_set_default_size(s->window, static_cast<int>(std::lround(settings->width)),
                                static_cast<int>(std::lround(settings->height)));
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(settings->min_width));
    hints.min_height = static_cast<int>(std::lround(settings->min_height));
    gtk_window_set_geometry_hints(s->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(s->window, settings->decorations ? TRUE : FALSE);
    if (settings->centered) gtk_window_set_position(s->window, GTK_WIN_POS_CENTER);
    GdkPixbuf* icon = icon_pixbuf(context->default_icon);
    gtk_window_set_icon(s->window, icon);
    g_object_unref(icon);
    gtk_container_add(GTK_CONTAINER(s->window), GTK_WIDGET(s->view));

    g_signal_connect(s->view, "load-changed", G_CALLBACK(on_load_changed), s);
    g_signal_connect(s->view, "user-message-received", G_CALLBACK(on_user_message), s);
    g_signal_connect(s->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), s);
    // The toolkit's tooltip window floats over the page, its menus too, and
    // shows empty where the display cannot draw it: the page draws its own.
    g_signal_connect(
        s->view, "query-tooltip",
        G_CALLBACK(+[](GtkWidget* w, gint, gint, gboolean, GtkTooltip*, gpointer) -> gboolean {
            g_signal_stop_emission_by_name(w, "query-tooltip");
            return FALSE;
        }),
        nullptr);
    // The engine's own menu (Back, Reload) means nothing in this window;
    // only a text field or a selection keeps it, for its Copy and Paste.
    g_signal_connect(s->view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer) -> gboolean {
                         const guint context = webkit_hit_test_result_get_context(hit);
                         return (context & (WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE |
                                            WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION))
                                    ? FALSE
                                    : TRUE;
                     }),
                     nullptr);
    connect_link_opening(s->view);  // before the navigation guard: new windows are its own
    connect_native_drops(s->view);
    g_signal_connect(s->view, "decide-policy", G_CALLBACK(on_decide_policy), s);
    attach_file_chooser(s->view, GTK_WINDOW(s->window));
    g_signal_connect(s->view, "button-press-event", G_CALLBACK(on_button_press), s);
    manage_caret_blink(GTK_WINDOW(s->window), s->view);
    g_signal_connect(s->window, "focus-out-event", G_CALLBACK(on_focus_out), s);
    g_signal_connect(s->window, "window-state-event", G_CALLBACK(on_window_state), s);
    g_signal_connect(s->window, "delete-event", G_CALLBACK(on_delete), s);
    g_signal_connect(s->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The web process takes longer to start than the rest of start-up: it
    // starts now, and nothing of the page runs before the loop does.
    load_start_page(s, std::move(start_page));
    return s;
}

int run_window_shell(cmd::AppHandle& app, Result<Shell*> opened, const ShellOptions& options) {
    if (!opened) {
        logging::error(kTarget, opened.error());
        return 1;
    }
    Shell* s = *opened;
    s->app = &app;
    s->setup = options.setup;

    // Added while the web process starts. The page still finds the script at
    // its document start: the page comes from the loop, which has not run
    // yet, and the script reaches the web process ahead of it. The key
    // reaches only the top frame of the application's own pages.
    for (const std::string& o : s->origins) s->bridge_patterns.push_back(o + "/*");
    // The first page also finds the replies to its early questions there,
    // worked out while the web process starts; later pages ask for
    // themselves (see on_load_changed).
    std::string early;
    if (const AssetEntry* questions = s->context->assets.find("/early-questions.json"))
        if (auto text = decode(*questions)) early = early_answers(*text, &app);
    add_bridge_script(s, early);

    GdkRGBA background;
    if (gdk_rgba_parse(&background, options.background.c_str()))
        webkit_web_view_set_background_color(s->view, &background);

    g_shell = s;
    app.events = std::make_shared<ShellEvents>();

    gtk_widget_show_all(options.start_hidden ? GTK_WIDGET(s->view) : GTK_WIDGET(s->window));
    gtk_widget_grab_focus(GTK_WIDGET(s->view));

    // The setup step runs once the loop runs, with the window in place.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* shell = static_cast<Shell*>(data);
            if (!shell->setup) return G_SOURCE_REMOVE;
            Status status = fail("setup step did not finish");
            run_catching_panic([&] { status = shell->setup(); });
            if (!status) {
                // Fatal, as a panic on the main thread: the hook logs, status 101.
                run_catching_panic([] { panic("error while running Ulvaro"); });
                shell->exit_code = 101;
                gtk_main_quit();
            }
            return G_SOURCE_REMOVE;
        },
        s, nullptr);

    logging::info(kTarget, "window shell started", {{"uri", s->start_uri}});
    gtk_main();
    return s->exit_code;
}

}  // namespace ulvaro::shell
