#include "shell/drops.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

#include "core/text_util.hpp"
#include "json/write.hpp"

namespace ulvaro::shell {
namespace {

// The paths offered by each drag in progress, as received before its drop.
std::map<GdkDragContext*, std::vector<std::string>>& offered() {
    static std::map<GdkDragContext*, std::vector<std::string>> by_drag;
    return by_drag;
}

void on_data_received(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                      guint, gpointer) {
    if (!data || gtk_selection_data_get_length(data) < 0) return;
    gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
    bool uri_list = name && std::string_view(name) == "text/uri-list";
    g_free(name);
    if (!uri_list) return;
    const guchar* raw = gtk_selection_data_get_data(data);
    std::string_view text(reinterpret_cast<const char*>(raw),
                          static_cast<std::size_t>(gtk_selection_data_get_length(data)));
    auto [it, fresh] = offered().insert_or_assign(drag, local_paths_of_uri_list(text));
    (void)it;
    // The drag is forgotten once its context is gone, dropped or not.
    if (fresh)
        g_object_weak_ref(
            G_OBJECT(drag),
            [](gpointer, GObject* gone) { offered().erase(reinterpret_cast<GdkDragContext*>(gone)); },
            nullptr);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint, gpointer) {
    auto it = offered().find(drag);
    if (it != offered().end()) {
        // Sent ahead of the view's own drop handling, so the page holds the
        // paths when its drop event fires.
        std::string script = file_drop_script(x, y, it->second);
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
        offered().erase(it);
    }
    return FALSE;  // the view goes on with its own drop
}

}  // namespace

std::vector<std::string> local_paths_of_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    for (std::string_view line : text::split_lines(uri_list)) {
        line = text::trim(line);
        if (line.empty() || line.front() == '#') continue;
        std::string uri(line);
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // A file of another machine is no path here.
        bool local = !host || std::string_view(host) == "localhost" ||
                     std::string_view(host) == g_get_host_name();
        if (path && local) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

std::string file_drop_script(int x, int y, const std::vector<std::string>& paths) {
    std::string list = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) list += ',';
        json::append_quoted(list, text::utf8_lossy(paths[i]));
    }
    list += ']';
    return "window.dispatchEvent(new CustomEvent(\"ulvaro:file-drop\",{detail:{x:" +
           std::to_string(x) + ",y:" + std::to_string(y) + ",paths:" + list + "}}));";
}

void connect_native_drops(WebKitWebView* view) {
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
}

}  // namespace ulvaro::shell
