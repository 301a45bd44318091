/*
 * Declares setting, reading and deleting a secret by service and key, building the
 * credential-store Entry for such a pair, and the command definitions that expose the vault to
 * dispatch.
 */
#pragma once
// Generic secrets in the system credential store, under "ulvaro.<service>".
#include <optional>
#include <span>
#include <string>

#include "commands/dispatch.hpp"
#include "core/result.hpp"
#include "vault/credential_store.hpp"

namespace ulvaro::vault {

Result<Entry> vault_entry(const std::string& service, const std::string& key);

Status vault_set(const std::string& service, const std::string& key, const std::string& value);
// A failed lookup is reported through the Result; the optional inside it can still be empty.
Result<std::optional<std::string>> vault_get(const std::string& service, const std::string& key);
Status vault_delete(const std::string& service, const std::string& key);

}  // namespace ulvaro::vault

namespace ulvaro {
std::span<const cmd::CommandDef> vault_commands();
}
