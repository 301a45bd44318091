#pragma once
// GTK stops a text caret's blinking once the keyboard has been idle for
// gtk-cursor-blink-timeout seconds; the web view never does, and each blink
// draws a frame. While a terminal pane has the keyboard, its caret blinks in
// the widget's hidden input, where nobody sees it: at rest the window drew
// some 36 frames a second for it. So the window does GTK's part: once the
// keyboard has been idle that long and the page says the focused caret is a
// hidden one, the blinking stops until the next key, click or focus.
// Where the desktop turns blinking off, the engine would instead redraw the
// caret on every frame; a blink too slow to ever happen keeps it steady.
#include <webkit2/webkit2.h>

namespace ulvaro::shell {

void manage_caret_blink(GtkWindow* window, WebKitWebView* view);

}  // namespace ulvaro::shell
