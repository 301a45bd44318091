// GApplication's uniqueness on the D-Bus session bus: the primary owns the
// bus name of the id and exports its actions; a later start calls one of
// them (org.gtk.Actions.Activate) and waits for the answer, which comes once
// the primary's main loop has run it.
#include "platform/app_instance.hpp"

#include <gio/gio.h>

#include <memory>

namespace ulvaro::platform {
namespace {

// Long enough for a primary that is still starting to reach its loop.
constexpr int kHandOverTimeoutMs = 30000;

void run_request(GSimpleAction*, GVariant*, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
}

std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

Result<InstanceRole> claim_instance(const std::string& app_id,
                                    std::span<const InstanceRequest> accepts,
                                    std::string_view send) {
    if (!g_application_id_is_valid(app_id.c_str())) return fail("invalid application id " + app_id);
    // Lives until the process ends: its bus name and actions are the claim.
    GApplication* app = g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    for (const InstanceRequest& r : accepts) {
        GSimpleAction* action = g_simple_action_new(r.name.c_str(), nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(run_request),
                         new std::function<void()>(r.run));
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        g_object_unref(action);
    }
    GError* error = nullptr;
    // Without a session bus GLib registers the application as one of many;
    // a bus that refuses the name leaves nothing to share either.
    if (!g_application_register(app, nullptr, &error)) {
        g_clear_error(&error);
        return InstanceRole::no_session;
    }
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    if (!bus) return InstanceRole::no_session;
    if (!g_application_get_is_remote(app)) return InstanceRole::primary;

    GVariantBuilder parameter, platform_data;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    const std::string name(send);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, app_id.c_str(), g_application_get_dbus_object_path(app), "org.gtk.Actions", "Activate",
        g_variant_new("(sava{sv})", name.c_str(), &parameter, &platform_data), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr, &error);
    if (!reply) return fail(take_message(error));
    g_variant_unref(reply);
    return InstanceRole::handed_over;
}

}  // namespace ulvaro::platform
