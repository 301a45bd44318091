#include "config/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/os_error.hpp"
#include "core/text_util.hpp"

namespace ulvaro::config {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A NUL inside a name would silently cut the path short at the C boundary.
bool has_nul(const std::filesystem::path& path) {
    return path.native().find(std::filesystem::path::value_type(0)) != std::string::npos;
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    if (has_nul(path)) return fail(os_error_text(EINVAL));
    errno = 0;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return fail(last_os_error());
    std::string out;
    char buf[16384];
    for (;;) {
        std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        out.append(buf, n);
        if (n < sizeof buf) {
            if (std::ferror(f.get())) return fail(last_os_error());
            break;
        }
    }
    return out;
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return bytes;
    if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
}

Status write_file_bytes(const std::filesystem::path& path, std::string_view data) {
    if (has_nul(path)) return fail(os_error_text(EINVAL));
    errno = 0;
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return fail(last_os_error());
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size())
        return fail(last_os_error());
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0) return fail(last_os_error());
    return {};
}

bool metadata_readable(const std::filesystem::path& path) {
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(st);
}

}  // namespace ulvaro::config
