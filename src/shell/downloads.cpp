/*
 * Saves each WebKit download into the platform's downloads folder under a cleaned name that is not
 * yet taken, and tells the page where it went or why it failed. attach_downloads stores the
 * announcer and connects download-started, which wires each download's decide-destination,
 * finished and failed handlers. The announcer is only reached from those handlers on the main
 * thread.
 */
#include "shell/downloads.hpp"

#include <fmt/format.h>

#include <string>
#include <system_error>

#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/paths.hpp"

namespace ulvaro::shell {
namespace {

constexpr const char* kTarget = "ulvaro_lib::shell";

// Set by attach_downloads; announce sends nothing while it is empty.
DownloadAnnouncer g_announce;  // main thread only

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto dir = platform::downloads_dir();
    std::error_code ec;
    if (dir) std::filesystem::create_directories(*dir, ec);
    // A folder that is missing or cannot be created cancels the download; returning TRUE tells
    // WebKit the destination was decided here.
    if (!dir || ec) {
        logging::warn(kTarget, "download refused: no download folder", {});
        webkit_download_cancel(download);
        return TRUE;
    }
    const std::filesystem::path dest =
        unused_path(*dir, safe_download_name(suggested ? suggested : ""));
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(dest.c_str(), nullptr, &error);
    if (!uri) {
        logging::warn(kTarget, "download refused", {{"error", error ? error->message : ""}});
        if (error) g_error_free(error);
        webkit_download_cancel(download);
        return TRUE;
    }
    // With overwrite off, a file that appears at dest after the check makes the download fail
    // rather than replace it.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void announce(std::string_view event, std::string_view key, std::string_view text) {
    if (!g_announce) return;
    // The payload is a one-key object, e.g. {"path":"/home/u/a (1).txt"}, with both strings
    // JSON-escaped.
    std::string payload = "{";
    json::append_quoted(payload, key);
    payload += ':';
    json::append_quoted(payload, text);
    payload += '}';
    g_announce(event, std::move(payload));
}

// The page names the saved file to the user, so it learns the real path
// (a name already taken got a number).
void on_finished(WebKitDownload* download, gpointer) {
    const char* dest = webkit_download_get_destination(download);
    logging::info(kTarget, "download saved", {{"destination", dest ? dest : ""}});
    gchar* path = dest ? g_filename_from_uri(dest, nullptr, nullptr) : nullptr;
    // If the URI cannot become a file name, the page gets the URI itself.
    announce(kDownloadSavedEvent, "path", path ? path : (dest ? dest : ""));
    g_free(path);
}

void on_failed(WebKitDownload*, GError* error, gpointer) {
    logging::warn(kTarget, "download failed", {{"error", error ? error->message : ""}});
    announce(kDownloadFailedEvent, "error", error ? error->message : "download failed");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Keeps what follows the last slash or backslash, so "x/y\\z.txt" becomes "z.txt".
    std::string name(suggested.substr(suggested.find_last_of("/\\") == std::string_view::npos
                                          ? 0
                                          : suggested.find_last_of("/\\") + 1));
    std::string clean;
    // Drops control bytes below 0x20 and DEL.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
    while (!clean.empty() && (clean.front() == '.' || clean.front() == ' ')) clean.erase(0, 1);
    return clean.empty() ? std::string("download") : clean;
}

std::filesystem::path unused_path(const std::filesystem::path& dir, std::string_view name) {
    const std::filesystem::path plain(name);
    const std::string stem = plain.stem().string();
    const std::string ext = plain.extension().string();
    std::filesystem::path candidate = dir / plain;
    std::error_code ec;
    // symlink_status counts a dangling link as taken; with "a.txt" present this tries "a (1).txt",
    // then "a (2).txt".
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n)
        candidate = dir / fmt::format("{} ({}){}", stem, n, ext);
    return candidate;
}

void attach_downloads(WebKitWebContext* web, DownloadAnnouncer announcer) {
    g_announce = std::move(announcer);
    g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace ulvaro::shell
