#pragma once
// The page's file inputs (theme and configuration import) open a file
// chooser dialog over the main window.
#include <webkit2/webkit2.h>

namespace ulvaro::shell {

void attach_file_chooser(WebKitWebView* view, GtkWindow* parent);

}  // namespace ulvaro::shell
