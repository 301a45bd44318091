/*
 * Looks up, decompresses and labels the page files built into the executable, and forms the hash
 * string used to allow inline scripts.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "core/digest.hpp"

namespace ulvaro::shell {

const AssetEntry* Assets::find(std::string_view path) const {
    // A binary search, which depends on entries being sorted by path.
    auto it = std::lower_bound(entries.begin(), entries.end(), path,
                               [](const AssetEntry& e, std::string_view p) { return e.path < p; });
    if (it == entries.end() || it->path != path) return nullptr;
    return &*it;
}

Result<std::string> decode(const AssetEntry& entry) {
    std::string out(entry.decoded_size, '\0');
    std::size_t size = out.size();
    auto rc = BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    // The buffer is sized from decoded_size. A decoder failure or a result of any other length
    // counts as corrupt.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != entry.decoded_size)
        return fail("corrupt embedded asset " + std::string(entry.path));
    return out;
}

std::string_view content_type(std::string_view path) {
    struct Type {
        std::string_view ext, type;
    };
    // Module scripts are refused by the web view under any other script type.
    static constexpr Type kTypes[] = {
        {".html", "text/html"},    {".js", "text/javascript"},    {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},         {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},  {".json", "application/json"},
    };
    // Suffixes are checked in table order and the first match wins; anything unmatched is
    // octet-stream.
    for (const Type& t : kTypes)
        if (path.ends_with(t.ext)) return t.type;
    return "application/octet-stream";
}

std::string script_hash(std::string_view data) {
    return "'sha256-" + digest::sha256_base64(data) + "'";
}

}  // namespace ulvaro::shell
