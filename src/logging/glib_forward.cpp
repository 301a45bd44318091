#include "logging/glib_forward.hpp"

#include <glib.h>

#include <string>

#include "logging/log.hpp"

namespace ulvaro::logging {
namespace {

Level level_of(GLogLevelFlags flags) {
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::Error;
    if (flags & G_LOG_LEVEL_WARNING) return Level::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::Info;
    return Level::Debug;
}

std::string field_text(const GLogField& f) {
    if (!f.value) return {};
    const char* v = static_cast<const char*>(f.value);
    return f.length < 0 ? std::string(v) : std::string(v, static_cast<std::size_t>(f.length));
}

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField* fields, gsize n, gpointer) {
    std::string domain = "glib";
    std::string message;
    for (gsize i = 0; i < n; ++i) {
        const std::string_view key = fields[i].key;
        if (key == "GLIB_DOMAIN")
            domain = field_text(fields[i]);
        else if (key == "MESSAGE")
            message = field_text(fields[i]);
    }
    event(level_of(flags), domain, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void forward_glib_logs() {
    g_log_set_writer_func(writer, nullptr, nullptr);
}

}  // namespace ulvaro::logging
