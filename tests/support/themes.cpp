/*
 * Builds a theme with the given background, white text, cursor and selection, and all ANSI colours
 * black.
 */
#include "support/themes.hpp"

namespace ulvaro::test {

config::ThemeScheme plain_theme(const std::string& background) {
    config::ThemeScheme t;
    t.background = background;
    t.foreground = t.cursor = t.selection = "#ffffff";
    t.ansi.fill("#000000");
    return t;
}

}  // namespace ulvaro::test
