#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace ulvaro::platform {
namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// A pattern asking for `family` alone; empty when fontconfig has no memory for one.
Pattern family_pattern(const char* family) {
    Pattern p(FcPatternCreate());
    if (p) FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    return p;
}

// Whether a rule of the configuration puts another family strongly beside
// `family` (an alias the web view may take for it). The weak ones, such as
// a generic family added to every name, leave a missing name missing.
bool strongly_aliased(const std::string& family) {
    Pattern p = family_pattern(family.c_str());
    if (!p) return true;
    if (!FcConfigSubstitute(nullptr, p.get(), FcMatchPattern)) return true;
    FcValue value;
    FcValueBinding binding;
    for (int i = 1; FcPatternGetWithBinding(p.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i)
        if (binding != FcValueBindingWeak) return true;
    return false;
}

bool installed(const std::string& family) {
    Pattern p = family_pattern(family.c_str());
    if (!p) return true;
    FcObjectSet* only = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, p.get(), only);
    const bool found = !fonts || fonts->nfont > 0;  // no answer: assume it is there
    if (fonts) FcFontSetDestroy(fonts);
    if (only) FcObjectSetDestroy(only);
    return found;
}

}  // namespace

std::vector<std::string> unknown_font_families(const std::vector<std::string>& families) {
    std::vector<std::string> unknown;
    if (families.empty() || !FcInit()) return unknown;
    for (const auto& family : families)
        if (!family.empty() && !installed(family) && !strongly_aliased(family)) unknown.push_back(family);
    return unknown;
}

std::optional<std::string> system_ui_family() {
    if (!FcInit()) return std::nullopt;
    Pattern p = family_pattern("system-ui");
    if (!p) return std::nullopt;
    if (!FcConfigSubstitute(nullptr, p.get(), FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(p.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, p.get(), &result));
    FcChar8* family = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch || !family ||
        !*family)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(family));
}

}  // namespace ulvaro::platform
