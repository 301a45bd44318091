// Credential store on the Secret Service (libsecret): one item per target
// name, the target being the attribute every lookup matches on.
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

namespace ulvaro::platform {
namespace {

const SecretSchema* schema() {
    // The schema has two string attributes, target and user. SECRET_SCHEMA_DONT_MATCH_NAME makes
    // lookups match on attributes alone and ignore the schema name.
    static const SecretSchema s = {"org.ulvaro.Credential",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// D-Bus and I/O errors mean no Secret Service answered at all.
CredentialError classify(GError* err) {
    // Takes ownership of err and frees it. A null err yields a Failure with the text "unknown
    // error".
    CredentialError e;
    e.description = err && err->message ? err->message : "unknown error";
    if (err &&
        (err->domain == G_DBUS_ERROR || err->domain == G_IO_ERROR || err->domain == G_SPAWN_ERROR))
        e.kind = CredentialError::Kind::Unreachable;
    else
        e.kind = CredentialError::Kind::Failure;
    if (err) g_error_free(err);
    return e;
}

}  // namespace

CredentialResult<void> credential_write(const std::string& target, const std::string& user,
                                        const std::string& comment, const std::string& secret) {
    GError* err = nullptr;
    // Stores the secret under both target and user. An item with the same attributes is replaced,
    // not duplicated.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, comment.c_str(),
                                             secret.c_str(), nullptr, &err, "target",
                                             target.c_str(), "user", user.c_str(), nullptr);
    if (!ok) return std::unexpected(classify(err));

    // The target alone names an entry: drop items of the same target stored
    // under another user name, so a later read cannot find a stale secret.
    GList* items =
        secret_password_search_sync(schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL),
                                    nullptr, &err, "target", target.c_str(), nullptr);
    // The secret is already stored, so a failed cleanup search still reports success.
    if (err) {
        g_error_free(err);
        return {};
    }
    for (GList* l = items; l; l = l->next) {
        if (!SECRET_IS_ITEM(l->data)) continue;
        auto* item = SECRET_ITEM(l->data);
        GHashTable* attrs = secret_item_get_attributes(item);
        const char* u =
            attrs ? static_cast<const char*>(g_hash_table_lookup(attrs, "user")) : nullptr;
        // Deletes items whose user is missing or differs; the item just written has a matching
        // user and stays. Errors from deletion are ignored.
        if (!u || user != u) secret_item_delete_sync(item, nullptr, nullptr);
        if (attrs) g_hash_table_unref(attrs);
    }
    g_list_free_full(items, g_object_unref);
    return {};
}

CredentialResult<std::optional<std::string>> credential_read(const std::string& target) {
    GError* err = nullptr;
    // The binary lookup together with the length from secret_value_get keeps any bytes after an
    // embedded NUL.
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &err, "target",
                                                            target.c_str(), nullptr);
    if (err) return std::unexpected(classify(err));
    // No item with this target gives an empty optional, not an error.
    if (!value) return std::optional<std::string>();
    gsize len = 0;
    const gchar* bytes = secret_value_get(value, &len);
    std::string out(bytes ? bytes : "", len);
    secret_value_unref(value);
    // A secret that is not valid UTF-8 is reported as BadEncoding with an empty description.
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
        return std::unexpected(CredentialError{CredentialError::Kind::BadEncoding, {}});
    return std::optional<std::string>(std::move(out));
}

CredentialResult<bool> credential_delete(const std::string& target) {
    GError* err = nullptr;
    gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &err, "target", target.c_str(), nullptr);
    if (err) return std::unexpected(classify(err));
    // Answers false when no item with this target existed.
    return removed != FALSE;
}

}  // namespace ulvaro::platform
