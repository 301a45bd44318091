#include "config/commands.hpp"

#include <fmt/format.h>

#include "app/data_dir.hpp"
#include "config/config_file.hpp"
#include "config/model.hpp"
#include "config/profiles.hpp"
#include "config/themes.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "platform/fonts.hpp"

namespace ulvaro::config {
namespace {

cmd::Reply get_config_command(cmd::Call&) {
    return respond_config(get_config(app_data_dir()));
}

cmd::Reply set_config_command(cmd::Call& call) {
    cmd::Args args(call);
    auto partial = args.value("partial");
    if (!partial) return fail(partial.error());
    return respond_config(set_config(app_data_dir(), *partial));
}

cmd::Reply get_profiles_command(cmd::Call&) {
    return write_profiles_json(get_profiles());
}

cmd::Reply themes_list_command(cmd::Call&) {
    auto names = themes_list(themes_dir());
    if (!names) return fail(names.error());
    return json::Writer().str_list(*names).take();
}

cmd::Reply theme_load_command(cmd::Call& call) {
    cmd::Args args(call);
    auto name = args.text("name");
    if (!name) return fail(name.error());
    auto theme = theme_load(themes_dir(), *name);
    if (!theme) return fail(theme.error());
    return write_theme_json(*theme);
}

cmd::Reply theme_save_command(cmd::Call& call) {
    cmd::Args args(call);
    auto name = args.text("name");
    if (!name) return fail(name.error());
    auto theme = args.record<ThemeScheme>("theme", read_theme_json);
    if (!theme) return fail(theme.error());
    return cmd::unit_reply(theme_save(themes_dir(), *name, *theme));
}

// Each name costs the font configuration a lookup or two: a question is
// held to what any real font stack needs, and answered at once.
Result<std::vector<std::string>> read_font_question(const json::Value& v) {
    if (v.is_array() && v.items.size() > kMaxFontQuestionNames)
        return fail(fmt::format("at most {} family names may be asked about at once, not {}",
                                kMaxFontQuestionNames, v.items.size()));
    auto families = json::to_string_list(v);
    if (!families) return families;
    for (const auto& family : *families)
        if (family.size() > kMaxFontNameBytes)
            return fail(fmt::format("a family name may be at most {} bytes long, not {}",
                                    kMaxFontNameBytes, family.size()));
    return families;
}

// The page leaves these out of its font stacks: it would draw the same text
// without them, each after a miss.
cmd::Reply fonts_unknown_command(cmd::Call& call) {
    cmd::Args args(call);
    auto families = args.record<std::vector<std::string>>("families", read_font_question);
    if (!families) return fail(families.error());
    return json::Writer().str_list(platform::unknown_font_families(*families)).take();
}

// The family the page names in place of `system-ui`; null when nothing
// matches, and the page keeps `system-ui`.
cmd::Reply fonts_system_ui_command(cmd::Call&) {
    auto family = platform::system_ui_family();
    return family ? json::Writer().str(*family).take() : json::Writer().null().take();
}

constexpr cmd::CommandDef kCommands[] = {
    {"get_config", get_config_command},       {"set_config", set_config_command},
    {"get_profiles", get_profiles_command},   {"themes_list", themes_list_command},
    {"theme_load", theme_load_command},       {"theme_save", theme_save_command},
    {"fonts_unknown", fonts_unknown_command}, {"fonts_system_ui", fonts_system_ui_command},
};

}  // namespace

std::span<const cmd::CommandDef> config_commands() {
    return kCommands;
}

}  // namespace ulvaro::config
