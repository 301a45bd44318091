// The baseline of the window benchmarks (bench/render_throughput.mjs,
// bench/terminal_feel.mjs): a bare GTK window of the app's size with a web
// view that loads a one-line page (a red body). With --keys the page is dark
// and each keydown toggles the colour of one cell-sized box at (40, 40):
// at once, or with --keys-frame on the next animation frame after a zero
// timeout, the road a terminal widget's redraw takes. Runs until killed.
//
//   bench_minimal_window [--keys | --keys-frame]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

int main(int argc, char** argv) {
    const bool framed = argc > 1 && std::strcmp(argv[1], "--keys-frame") == 0;
    const bool keys = framed || (argc > 1 && std::strcmp(argv[1], "--keys") == 0);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bench-minimal");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    const char* toggle = framed ? "setTimeout(()=>requestAnimationFrame(flip))" : "flip()";
    gchar* page = g_strdup_printf(
        "<body style=\"margin:0;background:#0d0f11\"><div id=c style=\"position:fixed;"
        "left:40px;top:40px;width:9px;height:17px;background:#0d0f11\"></div><script>"
        "let on=false;const flip=()=>{on=!on;c.style.background=on?'#e8eaed':'#0d0f11';};"
        "addEventListener('keydown',()=>%s);</script></body>",
        toggle);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              keys ? page : "<body style=\"margin:0;background:#f28b82\"></body>",
                              nullptr);
    g_free(page);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    if (keys) gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
