#include "shell/assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <memory>

namespace ulvaro::shell {

const AssetEntry* Assets::find(std::string_view path) const {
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
    for (const Type& t : kTypes)
        if (path.ends_with(t.ext)) return t.type;
    return "application/octet-stream";
}

std::string script_hash(std::string_view data) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                               g_checksum_free);
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(data.data()),
                      static_cast<gssize>(data.size()));
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &len);
    gchar* b64 = g_base64_encode(digest, len);
    std::string out = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    return out;
}

}  // namespace ulvaro::shell
