#pragma once
// The page, built into the executable: each file stored as one raw Brotli
// stream under the absolute path the page requests it by.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ulvaro::shell {

struct AssetEntry {
    std::string_view path;                  // "/index.html", "/addon-webgl-....js"
    std::span<const unsigned char> stored;  // raw Brotli stream
    std::size_t decoded_size = 0;
};

struct PageHash {
    std::string_view path;
    std::string_view hash;
};

// The asset record: constants only, cheap to copy and move between threads.
struct Assets {
    std::span<const AssetEntry> entries;              // sorted by path
    std::span<const std::string_view> script_hashes;  // "'sha256-<base64>'", ascending by path
    std::span<const PageHash> page_hashes;            // per page, its inline scripts' hashes

    // The entry whose path equals `path` byte for byte, or nullptr.
    const AssetEntry* find(std::string_view path) const;
};

// The table generated from the page build.
Assets embedded_assets();

// The decoded file of an entry.
Result<std::string> decode(const AssetEntry& entry);

// The content type a path's extension implies.
std::string_view content_type(std::string_view path);

// "'sha256-" + standard Base64 of the SHA-256 of `data` + "'".
std::string script_hash(std::string_view data);

}  // namespace ulvaro::shell
