#pragma once
// Colour themes: one TOML file per theme in the `themes` folder of the data
// directory, seventeen of them built in and written when missing.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/value.hpp"

namespace ulvaro::config {

struct ThemeScheme {
    std::string background;
    std::string foreground;
    std::string cursor;
    std::string selection;
    std::array<std::string, 16> ansi;  // black..white, then the bright eight

    bool operator==(const ThemeScheme&) const = default;
};

struct BuiltinTheme {
    std::string_view name;
    std::string text;  // the whole file, CRLF line ends
};
// In table order, which is also byte order of the names.
const std::vector<BuiltinTheme>& builtin_themes();

std::filesystem::path themes_dir();  // app_data_dir()/themes

// Writes each missing built-in; files that exist are left alone whatever they hold.
Status ensure_builtin_themes(const std::filesystem::path& dir);
Status ensure_builtin_themes();

// Theme names (file stems of *.toml), sorted by bytes, without repeats.
Result<std::vector<std::string>> themes_list(const std::filesystem::path& dir);
Result<ThemeScheme> theme_load(const std::filesystem::path& dir, const std::string& name);
Status theme_save(const std::filesystem::path& dir, const std::string& name,
                  const ThemeScheme& theme);

Status check_theme_color(const ThemeScheme& theme);
// Line feeds only, one ansi colour per line.
std::string theme_to_toml(const ThemeScheme& theme);
Status write_theme_file(const std::filesystem::path& path, const ThemeScheme& theme);

// {"background":..,"foreground":..,"cursor":..,"selection":..,"ansi":[16 strings]}
std::string write_theme_json(const ThemeScheme& theme);
// Object (keys in byte order) or array of the five fields.
Result<ThemeScheme> read_theme_json(const json::Value& v);
// A TOML document; failures in the five-line located form.
Result<ThemeScheme> read_theme_toml(std::string_view text);

}  // namespace ulvaro::config
