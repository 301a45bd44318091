/*
 * Computes SHA-256 digests through GLib's checksum API and converts standard Base64 both ways.
 * Decoding checks the length, the alphabet and the padding itself before GLib sees the text.
 */
#include "core/digest.hpp"

#include <glib.h>

#include <memory>

namespace ulvaro::digest {

std::string sha256_base64(std::string_view data) {
    // The deleter frees the checksum on every return path.
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                               g_checksum_free);
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(data.data()),
                      static_cast<gssize>(data.size()));
    // SHA-256 gives 32 bytes; len goes in as the buffer size and comes back as the digest length,
    // and 32 bytes encode to 44 characters ending in one "=".
    guint8 bytes[32];
    gsize len = sizeof bytes;
    g_checksum_get_digest(sum.get(), bytes, &len);
    gchar* b64 = g_base64_encode(bytes, len);
    std::string out(b64);
    g_free(b64);
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // GLib decodes whatever it is given, skipping foreign characters: check first.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // Only the characters before the padding are checked: for "QQ==" the padding count is 2 and
    // only "QQ" is tested.
    const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    for (std::size_t i = 0; i + pad < text.size(); ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return std::nullopt;
    }
    // g_base64_decode reads a NUL-terminated string, which a string_view need not be.
    const std::string z(text);
    gsize len = 0;
    guchar* raw = g_base64_decode(z.c_str(), &len);
    std::string out(reinterpret_cast<const char*>(raw), len);
    g_free(raw);
    return out;
}

}  // namespace ulvaro::digest
