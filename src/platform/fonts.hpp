#pragma once
// Font family names the system can draw text in. A page's font stack tries
// its names one by one on every text lookup, and a name the system has
// never heard of costs the web view a full font match each time before it
// falls through to the next.
#include <optional>
#include <string>
#include <vector>

namespace ulvaro::platform {

// The names among `families` that no installed font carries and that no
// rule of the system's font configuration aliases strongly: text asked for
// in them is drawn in the next family of its stack, so leaving them out of
// a stack changes nothing on the screen. A strongly aliased name (a metric
// twin such as one for "Courier New") is never in the answer, since the web
// view takes its alias; a weak alias (a generic family) it passes over.
std::vector<std::string> unknown_font_families(const std::vector<std::string>& families);

// The family the web view draws the generic `system-ui` family in: it asks
// the font configuration for a family of that name, whose rules (weak
// aliases, then the sans-serif ones) name the installed family it gets.
// Resolving that name costs the web view's first layout some 12 ms that a
// stack naming the family itself does not. nullopt when nothing matches.
std::optional<std::string> system_ui_family();

}  // namespace ulvaro::platform
