#pragma once
// Links the page asks to open in a new window (a click on a link in a
// terminal) go to the user's browser through the platform; the shell never
// opens a window of its own, and other schemes are refused.
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace ulvaro::shell {

// An http or https URL with a host, free of white space and control bytes,
// so the opener gets exactly one well-formed web address.
bool is_web_link(std::string_view uri);

// Hands a web link to the platform's opener; anything else is refused and logged.
void open_web_link(std::string_view uri);

// Turns the view's new-window requests into open_web_link.
void connect_link_opening(WebKitWebView* view);

}  // namespace ulvaro::shell
