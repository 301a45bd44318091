/*
 * Exposes the credential store as commands under service names with the "ulvaro." prefix. Each
 * vault_* function builds an Entry through vault_entry and runs one store operation on it; each
 * *_cmd handler reads its text arguments in order, stops at the first one that fails, and replies
 * with unit_reply, null or a JSON-quoted string.
 */
#include "vault/vault.hpp"

#include "json/write.hpp"

namespace ulvaro::vault {

Result<Entry> vault_entry(const std::string& service, const std::string& key) {
    // Service "ssh" and key "k" give the target "k.ulvaro.ssh".
    return Entry::make("ulvaro." + service, key);
}

Status vault_set(const std::string& service, const std::string& key, const std::string& value) {
    auto e = vault_entry(service, key);
    if (!e) return fail(e.error());
    return e->set_password(value);
}

Result<std::optional<std::string>> vault_get(const std::string& service, const std::string& key) {
    auto e = vault_entry(service, key);
    if (!e) return fail(e.error());
    return e->get_password();
}

Status vault_delete(const std::string& service, const std::string& key) {
    auto e = vault_entry(service, key);
    if (!e) return fail(e.error());
    auto r = e->delete_credential();
    // Whether an entry existed is dropped, so deleting a missing key succeeds.
    if (!r) return fail(r.error());
    return {};
}

namespace {

cmd::Reply vault_set_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto service = a.text("service");
    if (!service) return fail(service.error());
    auto key = a.text("key");
    if (!key) return fail(key.error());
    auto value = a.text("value");
    if (!value) return fail(value.error());
    return cmd::unit_reply(vault_set(*service, *key, *value));
}

cmd::Reply vault_get_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto service = a.text("service");
    if (!service) return fail(service.error());
    auto key = a.text("key");
    if (!key) return fail(key.error());
    auto r = vault_get(*service, *key);
    if (!r) return fail(r.error());
    // A missing entry replies null, kept apart from any stored value, even an empty one.
    if (!*r) return std::string(cmd::kNull);
    return json::quote(**r);
}

cmd::Reply vault_delete_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto service = a.text("service");
    if (!service) return fail(service.error());
    auto key = a.text("key");
    if (!key) return fail(key.error());
    return cmd::unit_reply(vault_delete(*service, *key));
}

constexpr cmd::CommandDef kCommands[] = {
    {"vault_set", vault_set_cmd},
    {"vault_get", vault_get_cmd},
    {"vault_delete", vault_delete_cmd},
};

}  // namespace
}  // namespace ulvaro::vault

namespace ulvaro {
std::span<const cmd::CommandDef> vault_commands() {
    // kCommands has static storage, so the span stays valid for the program's lifetime.
    return ulvaro::vault::kCommands;
}
}  // namespace ulvaro
