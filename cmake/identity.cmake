# Who the application says it is: the one record from which the program, the
# desktop entry, the icons' name, the AppStream metadata and the package take
# their identity. Read before project(), which takes its version from here.

set(ULVARO_PRODUCT_NAME "Ulvaro")
set(ULVARO_VERSION "0.1.0")
set(ULVARO_APP_ID "com.ulvaro.app")
set(ULVARO_SUMMARY "AI-native terminal for modern developers")
set(ULVARO_DESCRIPTION "${ULVARO_PRODUCT_NAME} — ${ULVARO_SUMMARY}")
set(ULVARO_LIBRARY_NAME "ulvaro")
set(ULVARO_AUTHORS "the Ulvaro developers")
set(ULVARO_RELEASE_DATE "2026-12-16")
set(ULVARO_ABOUT "A desktop terminal for software developers. Shells run in tabs and split panes; \
every command becomes a block with its exit code and duration; a searchable history also \
completes what you type; the layout is restored at the next start. Around the terminal it \
manages SSH hosts, SFTP and port forwards, lists and frees local ports, describes the \
repository you are in, detects AI coding command-line tools, keeps a list of MCP servers, \
and drops down from the top of the screen on Ctrl+`.")
