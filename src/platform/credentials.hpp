#pragma once
// The system credential store: one generic secret per target name.
// The portable rules (names, limits, texts) live in vault/credential_store.hpp;
// this layer only talks to the store.
#include <optional>
#include <string>

#include "core/result.hpp"

namespace ulvaro::platform {

// How a store call failed; the text is the store's own description.
struct CredentialError {
    enum class Kind { Unreachable, Failure, BadEncoding };
    Kind kind = Kind::Failure;
    std::string description;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

// Stores (or replaces) the secret under the target name. `user` and `comment`
// are kept with the item for people browsing the store.
CredentialResult<void> credential_write(const std::string& target, const std::string& user,
                                        const std::string& comment, const std::string& secret);
// The secret, or nothing when no item has the target name.
CredentialResult<std::optional<std::string>> credential_read(const std::string& target);
// True when an item was removed; false when there was none.
CredentialResult<bool> credential_delete(const std::string& target);

}  // namespace ulvaro::platform
