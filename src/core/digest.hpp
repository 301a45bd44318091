#pragma once
// SHA-256 digests and standard Base64, as host-key fingerprints and page
// script hashes write them.
#include <optional>
#include <string>
#include <string_view>

namespace ulvaro::digest {

// Standard Base64 (with "=" padding) of the SHA-256 of `data`.
std::string sha256_base64(std::string_view data);

// The bytes of standard Base64 text; none when it is not Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ulvaro::digest
