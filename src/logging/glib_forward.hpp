#pragma once

namespace ulvaro::logging {

// Routes GLib's log messages (GTK, WebKitGTK, GIO) into our logger, with the
// log domain as the target, so they are filtered, redacted and kept in the file.
void forward_glib_logs();

}  // namespace ulvaro::logging
