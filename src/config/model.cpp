/*
 * Reads, writes, validates and builds dynamic JSON forms of the application configuration and its
 * profiles. The AppConfig fields come from the ULVARO_APP_CONFIG_FIELDS list, which is expanded
 * here into a key table, a reader table, a writer and a value builder, so all four keep one field
 * order. The read_into, write_field and field_value overloads supply the per-type behaviour.
 * Reading starts from the defaults and never validates; callers run validate_config as a separate
 * step.
 */
#include "config/model.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>

#include "core/text_util.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace ulvaro::config {
namespace {

// ---- Profile -------------------------------------------------------------

constexpr std::array<std::string_view, 5> kProfileKeys = {"name", "command", "args", "colorScheme",
                                                          "blocksEnabled"};
// These are indices into kProfileKeys for name and command, the two fields every profile must
// have; read_profile checks them after all fields are read.
constexpr std::array<std::size_t, 2> kProfileRequired = {0, 1};

// ---- per-type reading, writing and dynamic form ----------------------------

Status read_into(const json::Value& v, std::uint32_t& out) {
    // Each read_into overload converts with the matching json helper and stores only on success,
    // so a failed read leaves out unchanged and passes its error on.
    auto r = json::to_u32(v);
    if (!r) return fail(r.error());
    out = *r;
    return {};
}
Status read_into(const json::Value& v, std::uint64_t& out) {
    auto r = json::to_u64(v);
    if (!r) return fail(r.error());
    out = *r;
    return {};
}
Status read_into(const json::Value& v, float& out) {
    auto r = json::to_f32(v);
    if (!r) return fail(r.error());
    out = *r;
    return {};
}
Status read_into(const json::Value& v, bool& out) {
    auto r = json::to_bool(v);
    if (!r) return fail(r.error());
    out = *r;
    return {};
}
Status read_into(const json::Value& v, std::string& out) {
    auto r = json::to_string(v);
    if (!r) return fail(r.error());
    out = std::move(*r);
    return {};
}
Status read_into(const json::Value& v, std::vector<std::string>& out) {
    auto r = json::to_string_list(v);
    if (!r) return fail(r.error());
    out = std::move(*r);
    return {};
}
Status read_into(const json::Value& v, std::vector<Profile>& out) {
    // Each element goes through read_profile, so a profile inside a list meets the same key rules
    // and required fields as one read alone.
    auto r = json::to_list<Profile>(v, [](const json::Value& e) { return read_profile(e); });
    if (!r) return fail(r.error());
    out = std::move(*r);
    return {};
}

// Both integer widths are written through u64, and a uint32 widens to it without loss.
void write_field(json::Writer& w, std::uint32_t v) {
    w.u64(v);
}
void write_field(json::Writer& w, std::uint64_t v) {
    w.u64(v);
}
void write_field(json::Writer& w, float v) {
    w.f32(v);
}
void write_field(json::Writer& w, bool v) {
    w.boolean(v);
}
void write_field(json::Writer& w, const std::string& v) {
    w.str(v);
}
void write_field(json::Writer& w, const std::vector<std::string>& v) {
    w.str_list(v);
}
void write_profile(json::Writer& w, const Profile& p) {
    w.begin_object();
    w.key("name").str(p.name);
    w.key("command").str(p.command);
    w.key("args").str_list(p.args);
    w.key("colorScheme").opt_str(p.colorScheme);
    w.key("blocksEnabled").opt_bool(p.blocksEnabled);
    w.end_object();
}
void write_field(json::Writer& w, const std::vector<Profile>& v) {
    w.begin_array();
    for (const auto& p : v) write_profile(w, p);
    w.end_array();
}

json::Value field_value(std::uint32_t v) {
    return json::Value::from_uint(v);
}
json::Value field_value(std::uint64_t v) {
    return json::Value::from_uint(v);
}
json::Value field_value(float v) {
    // JSON has no NaN or infinity, so a non-finite float becomes null in the dynamic form instead
    // of a number that cannot be represented.
    if (!std::isfinite(v)) return json::Value::null();
    return json::Value::from_double(static_cast<double>(v));
}
json::Value field_value(bool v) {
    return json::Value::from_bool(v);
}
json::Value field_value(const std::string& v) {
    return json::Value::from_string(v);
}
json::Value field_value(const std::vector<std::string>& v) {
    std::vector<json::Value> items;
    items.reserve(v.size());
    for (const auto& s : v) items.push_back(json::Value::from_string(s));
    return json::Value::array(std::move(items));
}
json::Value field_value(const std::vector<Profile>& v) {
    return config_value_profiles(v);
}

// ---- the AppConfig table ----------------------------------------------------

#define ULVARO_FIELD_KEY(type, key, init) #key,
// Each field name is stringized by the macro and sits at the same index as its reader below;
// read_record reports the matched index i, and the callback calls kConfigReaders[i].
constexpr std::string_view kConfigKeys[] = {ULVARO_APP_CONFIG_FIELDS(ULVARO_FIELD_KEY)};
#undef ULVARO_FIELD_KEY

using FieldReader = Status (*)(AppConfig&, const json::Value&);
// Each reader is a captureless lambda, which converts to a plain function pointer, so the readers
// fit in a constexpr array.
#define ULVARO_FIELD_READER(type, key, init) \
    [](AppConfig& c, const json::Value& v) { return read_into(v, c.key); },
constexpr FieldReader kConfigReaders[] = {ULVARO_APP_CONFIG_FIELDS(ULVARO_FIELD_READER)};
#undef ULVARO_FIELD_READER

// Pins the field count at 16. Adding or removing a field in the list trips this assertion until
// the count here, and the reserve in config_value, are updated to match.
static_assert(std::size(kConfigKeys) == 16 && std::size(kConfigReaders) == 16);

// Both bounds are inclusive, and every comparison with NaN is false, so NaN is out of range. For
// example, in_range(72.0f, 6, 72) is true and 72.5f is false.
bool in_range(float v, float lo, float hi) {
    return v >= lo && v <= hi;
}  // NaN fails

}  // namespace

// ---- Profile ----------------------------------------------------------------

Result<Profile> read_profile(const json::Value& v) {
    static const json::RecordShape shape{"Profile", kProfileKeys, 2,
                                         json::KeyOrder::SortedLastWins};
    Profile p;
    auto st = json::read_record(
        v, shape,
        [&](std::size_t i, const json::Value& f) -> Status {
            // i is the matched key's index in kProfileKeys: 0 is name, 1 command, 2 args and 3
            // colorScheme, and the default catches 4, blocksEnabled.
            switch (i) {
                case 0: return read_into(f, p.name);
                case 1: return read_into(f, p.command);
                case 2: return read_into(f, p.args);
                case 3: {
                    // colorScheme is read as an optional string. An empty string passes here and
                    // is refused later by validate_config.
                    auto r = json::to_optional<std::string>(f, json::to_string);
                    if (!r) return fail(r.error());
                    p.colorScheme = std::move(*r);
                    return {};
                }
                default: {
                    auto r = json::to_optional<bool>(f, json::to_bool);
                    if (!r) return fail(r.error());
                    p.blocksEnabled = *r;
                    return {};
                }
            }
        },
        [&](const std::vector<bool>& seen) {
            // Runs after the fields, with a flag for each key that was seen, so a profile without
            // a name or command fails here rather than in the switch.
            return json::require_fields(shape, seen, kProfileRequired);
        });
    if (!st) return fail(st.error());
    return p;
}

std::string write_profile_json(const Profile& p) {
    json::Writer w;
    write_profile(w, p);
    return w.take();
}

std::string write_profiles_json(const std::vector<Profile>& profiles) {
    json::Writer w;
    write_field(w, profiles);
    return w.take();
}

// Builds the same five members as write_profile, with null standing for an unset optional, so the
// dynamic form and the written text carry the same keys.
json::Value profile_value(const Profile& p) {
    std::vector<json::Member> m;
    m.emplace_back("name", json::Value::from_string(p.name));
    m.emplace_back("command", json::Value::from_string(p.command));
    m.emplace_back("args", field_value(p.args));
    m.emplace_back("colorScheme",
                   p.colorScheme ? json::Value::from_string(*p.colorScheme) : json::Value::null());
    m.emplace_back("blocksEnabled", p.blocksEnabled ? json::Value::from_bool(*p.blocksEnabled)
                                                    : json::Value::null());
    return json::Value::object(std::move(m));
}

// ---- AppConfig --------------------------------------------------------------

AppConfig default_app_config() {
    // The defaults are AppConfig's own member initializers, and read_app_config starts from this
    // value.
    return AppConfig{};
}

// Because the name and command are trimmed, a name made only of spaces counts as blank: a profile
// named "  " with command bash makes this true.
bool has_blank_profile(const std::vector<Profile>& profiles) {
    for (const auto& p : profiles)
        if (text::trim(p.name).empty() || text::trim(p.command).empty()) return true;
    return false;
}

Status validate_config(const AppConfig& c) {
    // The version must be exactly 1; migrate_version in the file layer writes 1 into absent, 0 or
    // non-integer versions before the record is read.
    if (c.configVersion != 1)
        return fail(fmt::format("unsupported config version {}; expected {}", c.configVersion, 1));
    // Checks run in this order and return on the first failure, so fontSize 5 together with
    // lineHeight 4 reports only fontSize.
    if (!in_range(c.fontSize, 6.0f, 72.0f)) return fail("fontSize must be between 6 and 72");
    if (!in_range(c.lineHeight, 1.0f, 3.0f)) return fail("lineHeight must be between 1 and 3");
    // Both bounds are inclusive: a scrollback of 99 fails and 100 passes.
    if (c.scrollback < 100 || c.scrollback > 1000000)
        return fail("scrollback must be between 100 and 1000000");
    if (c.theme != "dark" && c.theme != "light" && c.theme != "system")
        return fail("theme must be dark, light, or system");
    if (c.cursorStyle != "block" && c.cursorStyle != "bar" && c.cursorStyle != "underline")
        return fail("cursorStyle must be block, bar, or underline");
    if (!in_range(c.quakeHeight, 0.2f, 1.0f)) return fail("quakeHeight must be between 0.2 and 1");
    if (has_blank_profile(c.profiles)) return fail("profiles require a name and command");
    // The page refuses any configuration without these; one stored here
    // would leave it on its defaults at every start.
    if (c.colorScheme.empty()) return fail("Color scheme (colorScheme) must not be empty");
    if (c.fontFamily.empty()) return fail("Font family (fontFamily) must not be empty");
    if (c.animationLevel != "off" && c.animationLevel != "reduced" &&
        c.animationLevel != "balanced" && c.animationLevel != "expressive")
        return fail(
            "Animation level (animationLevel) must be off, reduced, balanced, or expressive");
    // An unset colorScheme is allowed on a profile, but a set one must not be empty.
    for (const auto& p : c.profiles)
        if (p.colorScheme && p.colorScheme->empty())
            return fail(fmt::format(
                "Profiles (profiles): the Color scheme of {} must name a scheme or be unset",
                json::quote(p.name)));
    return {};
}

Result<AppConfig> read_app_config(const json::Value& v) {
    static const json::RecordShape shape{"AppConfig", kConfigKeys, 0,
                                         json::KeyOrder::SortedLastWins};
    // Starting from the defaults lets an object that omits a field still read, with that field at
    // its default value.
    AppConfig c = default_app_config();
    // The finishing callback accepts any set of seen keys, so no AppConfig key is required.
    auto st = json::read_record(
        v, shape, [&](std::size_t i, const json::Value& f) { return kConfigReaders[i](c, f); },
        [](const std::vector<bool>&) { return Status{}; });
    if (!st) return fail(st.error());
    return c;
}

// Keys are written in field-list order with no validation here, which is why save_config validates
// before it writes.
std::string write_app_config_json(const AppConfig& c) {
    json::Writer w;
    w.begin_object();
#define ULVARO_WRITE_FIELD(type, field, init) \
    w.key(#field);                            \
    write_field(w, c.field);
    ULVARO_APP_CONFIG_FIELDS(ULVARO_WRITE_FIELD)
#undef ULVARO_WRITE_FIELD
    w.end_object();
    return w.take();
}

// Turns a loaded or failed configuration into a command reply: an error's text passes through
// unchanged, and a success becomes its JSON text.
Result<std::string> respond_config(const Result<AppConfig>& outcome) {
    if (!outcome) return fail(outcome.error());
    return write_app_config_json(*outcome);
}

json::Value config_value_profiles(const std::vector<Profile>& profiles) {
    std::vector<json::Value> items;
    items.reserve(profiles.size());
    for (const auto& p : profiles) items.push_back(profile_value(p));
    return json::Value::array(std::move(items));
}

json::Value config_value(const AppConfig& c) {
    std::vector<json::Member> m;
    // The 16 here matches the field count pinned by the static_assert above.
    m.reserve(16);
// This is the object set_config merges a partial over. Members follow the field-list order, and
// non-finite floats become null.
#define ULVARO_VALUE_FIELD(type, key, init) m.emplace_back(#key, field_value(c.key));
    ULVARO_APP_CONFIG_FIELDS(ULVARO_VALUE_FIELD)
#undef ULVARO_VALUE_FIELD
    return json::Value::object(std::move(m));
}

}  // namespace ulvaro::config
