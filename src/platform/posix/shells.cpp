#include "platform/shells.hpp"

namespace ulvaro::platform {

std::vector<std::filesystem::path> split_search_path(std::string_view value) {
    // Colon-separated; an empty entry means the current directory.
    std::vector<std::filesystem::path> out;
    std::size_t start = 0;
    for (;;) {
        auto colon = value.find(':', start);
        out.emplace_back(std::string(value.substr(start, colon - start)));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return out;
}

std::vector<std::string> program_file_names(std::string_view exe_name) {
    // Programs here carry no ".exe"; the platform runs "x.exe" as "x".
    std::vector<std::string> names{std::string(exe_name)};
    if (exe_name.size() > 4 && exe_name.substr(exe_name.size() - 4) == ".exe")
        names.emplace_back(exe_name.substr(0, exe_name.size() - 4));
    return names;
}

std::vector<std::filesystem::path> git_bash_locations() {
    return {};
}

}  // namespace ulvaro::platform
