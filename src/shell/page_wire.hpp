#pragma once
// What the window shell and its extension in the web process tell each other
// (the extension: src/shell/web_extension/), and where the extension lives.
namespace ulvaro::shell {

// To the view, once a page exists: deliveries may come as frames.
inline constexpr const char* kPageReady = "ulvaro:ready";
// To the page: (x@ay), a channel and its frames.
inline constexpr const char* kPageDeliver = "ulvaro:deliver";
// The reply: (dd), the output bytes finished with (-1: not said) and the bytes
// the consumer would have in hand (0: not said).
inline constexpr const char* kPageAnswer = "ulvaro:answer";

// Folders of the extension, beside the program in a build and where an
// installation puts it.
inline constexpr const char* kBuiltExtensionDir = "web-extensions";
inline constexpr const char* kInstalledExtensionDir = "../lib/ulvaro/web-extensions";

}  // namespace ulvaro::shell
