#pragma once
// Files dropped on the window from the desktop. The web view gives the page
// only file names, so the shell takes the native drop's URI list and hands
// the page the full paths with the drop point; the page's drop targets pick
// them up there.
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace ulvaro::shell {

// Local paths of a text/uri-list: file: URIs decoded, comments, blank lines
// and other schemes left out.
std::vector<std::string> local_paths_of_uri_list(std::string_view uri_list);

// The page script announcing a drop at view point (x, y).
std::string file_drop_script(int x, int y, const std::vector<std::string>& paths);

void connect_native_drops(WebKitWebView* view);

}  // namespace ulvaro::shell
