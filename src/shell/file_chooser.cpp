/*
 * Shows a modal GTK file chooser for each file request from the web view, then answers the request
 * when the user responds. on_run_file_chooser keeps a reference to the request in a heap Pending
 * record that goes to the response handler. That handler selects the chosen files or cancels, then
 * drops the reference, frees the record and destroys the dialog. g_open_choosers counts the
 * dialogs between show and response, and own_dialog_open reports it.
 */
#include "shell/file_chooser.hpp"

#include <string>
#include <vector>

#include "shell/window.hpp"

namespace ulvaro::shell {
namespace {

struct Pending {
    WebKitFileChooserRequest* request;
};

int g_open_choosers = 0;  // main thread only

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        std::vector<const gchar*> names;
        for (GSList* f = files; f; f = f->next) names.push_back(static_cast<const gchar*>(f->data));
        // select_files takes a null-terminated array; the names still belong to the list, which is
        // freed only after the call.
        names.push_back(nullptr);
        webkit_file_chooser_request_select_files(pending->request, names.data());
        g_slist_free_full(files, g_free);
    } else {
        webkit_file_chooser_request_cancel(pending->request);
    }
    g_object_unref(pending->request);
    delete pending;
    --g_open_choosers;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* parent = static_cast<GtkWindow*>(data);
    const bool many = webkit_file_chooser_request_get_select_multiple(request);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(many ? "Open Files" : "Open File", parent,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), many);
    // No filter from the input's accept list: it arrives as MIME types, and
    // extensions without one (".itermcolors") would be hidden.
    auto* pending = new Pending{WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    ++g_open_choosers;
    gtk_widget_show(dialog);
    // TRUE marks the request as handled here, so the view opens no chooser of its own.
    return TRUE;
}

}  // namespace

bool own_dialog_open() {
    return g_open_choosers > 0;
}

void attach_file_chooser(WebKitWebView* view, GtkWindow* parent) {
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), parent);
}

}  // namespace ulvaro::shell
