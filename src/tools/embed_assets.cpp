// Build tool: turns the page build into a C++ source holding the asset table.
// Usage: ulvaro-embed-assets <page build folder> <output .cpp>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string path;  // "/assets/x.js"
    std::string data;
    std::vector<unsigned char> stored;
};

bool read_file(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& data, std::vector<unsigned char>& out) {
    out.resize(BrotliEncoderMaxCompressedSize(data.size()) + 64);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               out.data()))
        return false;
    out.resize(size);
    return true;
}

// A C++ string literal for any path (escapes everything outside plain ASCII).
std::string literal(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// The texts of the scripts a page holds itself (a script element without src).
std::vector<std::string> inline_scripts_of(std::string_view page) {
    std::vector<std::string> out;
    for (std::size_t at = page.find("<script"); at != std::string_view::npos;
         at = page.find("<script", at)) {
        const std::size_t open_end = page.find('>', at);
        if (open_end == std::string_view::npos) break;
        const std::size_t close = page.find("</script>", open_end);
        if (close == std::string_view::npos) break;
        if (page.substr(at, open_end - at).find(" src=") == std::string_view::npos)
            out.emplace_back(page.substr(open_end + 1, close - open_end - 1));
        at = close;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ulvaro-embed-assets <page build folder> <output .cpp>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path output = argv[2];
    std::vector<File> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        File f;
        f.path = '/';
        f.path += fs::relative(it->path(), root).generic_string();
        if (!read_file(it->path(), f.data)) {
            std::cerr << "cannot read " << it->path() << "\n";
            return 1;
        }
        if (!compress(f.data, f.stored)) {
            std::cerr << "cannot compress " << it->path() << "\n";
            return 1;
        }
        files.push_back(std::move(f));
    }
    if (ec) {
        std::cerr << "cannot list " << root << ": " << ec.message() << "\n";
        return 1;
    }
    if (std::none_of(files.begin(), files.end(),
                     [](const File& f) { return f.path == "/index.html"; })) {
        std::cerr << "no index.html in " << root << "\n";
        return 1;
    }
    // The lookup searches by path, so the table is sorted the same way.
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });

    std::ostringstream o;
    o << "// Generated from the page build. Do not edit.\n"
         "#include \"shell/assets.hpp\"\n\n"
         "namespace ulvaro::shell {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        o << "// " << files[i].path << "\nconst unsigned char kStored" << i << "[] = {";
        const auto& s = files[i].stored;
        for (std::size_t j = 0; j < s.size(); ++j) {
            if (j % 20 == 0) o << "\n";
            o << static_cast<unsigned>(s[j]) << ",";
        }
        o << "\n};\n\n";
    }
    o << "const AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        o << "    {" << literal(files[i].path) << ", kStored" << i << ", " << files[i].data.size()
          << "},\n";
    o << "};\n\n";
    o << "const std::string_view kScriptHashes[] = {\n";
    std::size_t scripts = 0;
    for (const File& f : files)
        if (f.path.ends_with(".js")) {
            o << "    " << literal(ulvaro::shell::script_hash(f.data)) << ",\n";
            ++scripts;
        }
    if (scripts == 0) o << "    \"\",\n";
    o << "};\n\n";
    // The scripts a page holds itself, in the order they stand in it.
    o << "const PageHash kPageHashes[] = {\n";
    std::size_t inline_scripts = 0;
    for (const File& f : files) {
        if (!f.path.ends_with(".html")) continue;
        for (const std::string& script : inline_scripts_of(f.data)) {
            o << "    {" << literal(f.path) << ", " << literal(ulvaro::shell::script_hash(script))
              << "},\n";
            ++inline_scripts;
        }
    }
    if (inline_scripts == 0) o << "    {\"\", \"\"},\n";
    o << "};\n\n}  // namespace\n\n"
         "Assets embedded_assets() {\n"
         "    return Assets{kEntries, std::span<const std::string_view>(kScriptHashes, "
      << scripts << "), std::span<const PageHash>(kPageHashes, " << inline_scripts
      << ")};\n"
         "}\n\n}  // namespace ulvaro::shell\n";

    // Leave an unchanged file alone so the library does not rebuild.
    std::string text = o.str(), old;
    if (read_file(output, old) && old == text) return 0;
    fs::create_directories(output.parent_path(), ec);
    fs::path tmp = output;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "cannot write " << tmp << "\n";
            return 1;
        }
    }
    fs::rename(tmp, output, ec);
    if (ec) {
        std::cerr << "cannot write " << output << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
