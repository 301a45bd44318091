/*
 * Hands the web view's new-window requests to the platform's URL opener instead of opening
 * windows. The new-window policy decision and the create signal both pass the request's URI to
 * open_web_link. That function checks the URI with is_web_link and logs refusals and opener
 * failures. The decision is then ignored and create returns no view, so the view never opens a
 * window.
 */
#include "shell/links.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/text_util.hpp"
#include "logging/log.hpp"
#include "platform/process.hpp"

namespace ulvaro::shell {
namespace {

constexpr const char* kTarget = "ulvaro_lib::shell";

std::string_view request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* req = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
    // A missing action, request or URI gives an empty view, which is_web_link refuses.
    return uri ? std::string_view(uri) : std::string_view();
}

gboolean on_new_window_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type, gpointer) {
    // Other decision types are left to later handlers, such as the navigation guard.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    open_web_link(request_uri(webkit_navigation_policy_decision_get_navigation_action(nav)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Reached when a new window is asked for without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_web_link(request_uri(action));
    return nullptr;
}

}  // namespace

bool is_web_link(std::string_view uri) {
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme = text::ascii_lower(uri.substr(0, colon));
    if (scheme != "http" && scheme != "https") return false;
    std::string_view rest = uri.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (authority.empty() || authority.starts_with('@') || authority.ends_with('@')) return false;
    // The whole URI is scanned, not just the authority: any space, control byte or DEL refuses it.
    for (unsigned char c : uri)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

void open_web_link(std::string_view uri) {
    if (!is_web_link(uri)) {
        logging::warn(kTarget, "refused to open a link", {{"uri", std::string(uri)}});
        return;
    }
    if (auto opened = platform::open_url(std::string(uri)); !opened)
        logging::warn(kTarget, "could not open a link",
                      {{"uri", std::string(uri)}, {"error", opened.error()}});
}

void connect_link_opening(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_new_window_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace ulvaro::shell
