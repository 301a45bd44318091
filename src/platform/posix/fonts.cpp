#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace ulvaro::platform {
namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// A pattern naming only `family`, after the configuration's own rules.
Pattern substituted(const std::string& family) {
    Pattern p(FcPatternCreate());
    if (!p) return p;
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, p.get(), FcMatchPattern);
    return p;
}

// The family names the rules put after the first one.
std::vector<std::string> added_families(const FcPattern* p) {
    std::vector<std::string> out;
    FcChar8* name = nullptr;
    for (int i = 1; FcPatternGetString(p, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(name));
    return out;
}

bool installed(const std::string& family) {
    Pattern p(FcPatternCreate());
    if (!p) return true;
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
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
    // What the rules do for a name none of them mentions: the generic
    // defaults every pattern gets. A name that gets more has a rule.
    Pattern plain = substituted("ulvaro no such family");
    if (!plain) return unknown;
    const auto defaults = added_families(plain.get());
    for (const auto& family : families) {
        if (family.empty() || installed(family)) continue;
        Pattern p = substituted(family);
        if (p && added_families(p.get()) == defaults) unknown.push_back(family);
    }
    return unknown;
}

}  // namespace ulvaro::platform
