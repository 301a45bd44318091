/*
 * Keeps SSH host records in SQLite, converts them to and from JSON, and checks them before they
 * are written. A host arriving as a command argument goes through read_ssh_host, then
 * validate_ssh_host (inside insert or update), then bound SQL parameters. Stored rows come back
 * through row_to_ssh_host and leave as JSON through write_ssh_hosts. Each database function holds
 * the SshDb connection lock for the whole of its statement. Passwords and passphrases are kept in
 * the vault under the host id rather than in the table, and kCommands maps command names to their
 * handlers.
 */
#include "ssh/host_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/text_util.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "vault/credential_store.hpp"

namespace ulvaro::ssh {

// ssh_host_keys is keyed on (host, port), so it holds at most one fingerprint per endpoint. The
// tags column is JSON text with '[]' as its default, which is the form parse_tags reads back.
const std::string_view kSshSchema =
    "CREATE TABLE IF NOT EXISTS ssh_hosts (\n"
    "               id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, host TEXT NOT "
    "NULL,\n"
    "               port INTEGER NOT NULL, user TEXT NOT NULL, group_name TEXT NOT NULL DEFAULT "
    "'',\n"
    "               tags TEXT NOT NULL DEFAULT '[]', auth_method TEXT NOT NULL DEFAULT 'agent',\n"
    "               identity_file TEXT, proxy_jump TEXT, last_connected INTEGER, latency_ms "
    "INTEGER,\n"
    "               color TEXT, icon TEXT, note TEXT, favourite INTEGER NOT NULL DEFAULT 0\n"
    "             );\n"
    "             CREATE TABLE IF NOT EXISTS ssh_host_keys (\n"
    "               host TEXT NOT NULL, port INTEGER NOT NULL, fingerprint TEXT NOT NULL,\n"
    "               PRIMARY KEY(host, port)\n"
    "             );\n"
    "             CREATE TABLE IF NOT EXISTS ssh_connection_log (\n"
    "               id INTEGER PRIMARY KEY AUTOINCREMENT, host_id INTEGER NOT NULL,\n"
    "               timestamp INTEGER NOT NULL, status TEXT NOT NULL, message TEXT NOT NULL\n"
    "             );\n"
    "             PRAGMA user_version=1;";

namespace {

// A key's index here is the case number in read_ssh_host's switch and the column number in
// row_to_ssh_host, so the three must keep the same order. A new key needs its own case placed
// before the default.
constexpr std::array<std::string_view, 16> kHostKeys = {
    "id",    "name",       "host",         "port",      "user",          "group",
    "tags",  "authMethod", "identityFile", "proxyJump", "lastConnected", "latencyMs",
    "color", "icon",       "note",         "favourite"};

constexpr json::RecordShape kHostShape{"SshHost", kHostKeys, kHostKeys.size(),
                                       json::KeyOrder::SortedLastWins};

// Indices into kHostKeys that a record must contain: name, host, port, user, group, tags,
// authMethod and favourite. id (0) may be absent, so a new host needs none, and so may the
// nullable fields 8 to 14.
constexpr std::array<std::size_t, 8> kRequired = {1, 2, 3, 4, 5, 6, 7, 15};

// Moves a successful conversion into the field; on failure it returns the error and leaves the
// field as it was.
template <class T>
Status put(T& field, Result<T> r) {
    if (!r) return fail(r.error());
    field = std::move(*r);
    return {};
}

// Converter for the nullable text fields, passing json::to_string to json::to_optional.
Result<std::optional<std::string>> opt_text(const json::Value& v) {
    return json::to_optional<std::string>(v, json::to_string);
}
// Converter for the nullable integer fields (id, lastConnected, latencyMs), passing json::to_i64
// to json::to_optional.
Result<std::optional<std::int64_t>> opt_i64(const json::Value& v) {
    return json::to_optional<std::int64_t>(v, json::to_i64);
}

// Vault service name. The account is "<id>.<kind>", for example "7.password" for host 7, so
// set_ssh_credential and delete_ssh_host must build the same string.
constexpr const char* kServiceSsh = "ulvaro.ssh";

// Rows carry ports as plain integers; a value beyond u16 is a conversion error.
Result<std::uint16_t> column_port(const db::Statement& st, int col) {
    std::int64_t v = st.column_int64(col);
    if (v < 0 || v > 65535) return fail(fmt::format("Integer {} out of range at index {}", v, col));
    return static_cast<std::uint16_t>(v);
}

// The column indices follow the SELECT order in list_ssh_hosts. Only the port can fail; an
// unreadable tags value becomes an empty list.
Result<SshHost> row_to_ssh_host(const db::Statement& st) {
    SshHost h;
    h.id = st.column_int64(0);
    h.name = st.column_text(1);
    h.host = st.column_text(2);
    auto port = column_port(st, 3);
    if (!port) return fail(port.error());
    h.port = *port;
    h.user = st.column_text(4);
    h.group = st.column_text(5);
    h.tags = parse_tags(st.column_text(6));
    h.auth_method = st.column_text(7);
    h.identity_file = st.column_optional_text(8);
    h.proxy_jump = st.column_optional_text(9);
    h.last_connected = st.column_optional_int64(10);
    h.latency_ms = st.column_optional_int64(11);
    h.color = st.column_optional_text(12);
    h.icon = st.column_optional_text(13);
    h.note = st.column_optional_text(14);
    // Any nonzero value counts as favourite.
    h.favourite = st.column_int64(15) != 0;
    return h;
}

bool has_line_break(std::string_view s) {
    return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

// Bytes below 0x20 include tab, CR and LF, and 0x7F is DEL. Bytes from 0x80 up, as in UTF-8 text,
// pass.
bool has_control_character(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

// Returns the JSON key of the first offending field, checked in this order: the required texts,
// then each tag, then the optional texts that are set. Unset optionals are skipped.
std::optional<std::string_view> field_with_control_character(const SshHost& h) {
    const std::pair<std::string_view, const std::string*> texts[] = {
        {"name", &h.name},
        {"host", &h.host},
        {"user", &h.user},
        {"group", &h.group},
        {"authMethod", &h.auth_method},
    };
    for (const auto& [key, text] : texts)
        if (has_control_character(*text)) return key;
    for (const auto& tag : h.tags)
        if (has_control_character(tag)) return "tags";
    const std::pair<std::string_view, const std::optional<std::string>*> optional_texts[] = {
        {"identityFile", &h.identity_file},
        {"proxyJump", &h.proxy_jump},
        {"color", &h.color},
        {"icon", &h.icon},
        {"note", &h.note},
    };
    for (const auto& [key, text] : optional_texts)
        if (*text && has_control_character(**text)) return key;
    return std::nullopt;
}

namespace {

// What ssh refuses on its command line: in a host name (and in each jump
// host) and in a user name, which may hold "$", "," and "\" but not end with
// "\". A jump host with "#" would make the rest of its line a comment. The
// name never reaches the command line, only a quoted Host pattern, where a
// quote or backslash ends or escapes it and a comma splits it.
constexpr std::string_view kRefusedInName = "'\"\\,";
// Unlike the user set, this one also refuses "$", "\" and ",".
constexpr std::string_view kRefusedInHostName = "'`\"$\\;&<>|(){},";
// A backslash is allowed here. A trailing one is refused separately in check_config_safe.
constexpr std::string_view kRefusedInUser = "'`\";&<>|(){}";
// The comma is left out of this set so that a jump list can name several hosts. "#" is added
// because it would start a comment.
constexpr std::string_view kRefusedInJump = "'`\"$\\;&<>|(){}#";

// Reports only the first refused character. For example, host "a;b" gives "SSH host host must not
// contain ; (ssh refuses it)".
Status refuse_characters(std::string_view key, std::string_view text, std::string_view refused) {
    auto at = text.find_first_of(refused);
    if (at == std::string_view::npos) return {};
    return fail(fmt::format("SSH host {} must not contain {} (ssh refuses it)", key, text[at]));
}

// text::find_space returns s.size() when it finds no white space.
bool has_space(std::string_view s) {
    return text::find_space(s) != s.size();
}

}  // namespace

// Checks run in a fixed order, and the first failure is returned: trim on the name, white space
// and wildcards, refused characters, a trailing backslash on the user, and a leading "-".
// identityFile only meets the leading-dash check.
Status check_config_safe(const SshHost& h) {
    // The name is written as one quoted Host pattern, so white space may stand
    // inside it but not around it (ssh drops it there). In every pattern a
    // wildcard or "!" turns the block into one for other hosts as well; the
    // host and user go to ssh's command line, where white space splits them.
    if (text::trim(h.name).size() != h.name.size())
        return fail("SSH host name begins or ends with white space");
    const std::pair<std::string_view, const std::string*> patterns[] = {
        {"name", &h.name}, {"host", &h.host}, {"user", &h.user}};
    for (const auto& [key, text] : patterns) {
        // The name is quoted, so inner white space is allowed there. Host and user may hold none.
        if (key != "name" && has_space(*text))
            return fail(fmt::format("SSH host {} contains white space", key));
        if (text->find_first_of("*?!") != std::string::npos)
            return fail(fmt::format("SSH host {} contains a wildcard (*, ? or !)", key));
    }
    if (h.proxy_jump && has_space(*h.proxy_jump))
        return fail("SSH host proxyJump contains white space");
    // All four statuses are computed before the loop, and the first failure in the order name,
    // host, user, proxyJump is returned. An unset proxyJump contributes a passing Status.
    for (Status s :
         {refuse_characters("name", h.name, kRefusedInName),
          refuse_characters("host", h.host, kRefusedInHostName),
          refuse_characters("user", h.user, kRefusedInUser),
          h.proxy_jump ? refuse_characters("proxyJump", *h.proxy_jump, kRefusedInJump) : Status{}})
        if (!s) return s;
    // For example, user "dom\" passes kRefusedInUser but is refused here.
    if (h.user.ends_with('\\')) return fail("SSH host user must not end with \\ (ssh refuses it)");
    // On a command line a leading "-" reads as an option.
    const std::pair<std::string_view, const std::string*> options[] = {
        {"name", &h.name},
        {"host", &h.host},
        {"user", &h.user},
        {"identityFile", h.identity_file ? &*h.identity_file : nullptr},
        {"proxyJump", h.proxy_jump ? &*h.proxy_jump : nullptr},
    };
    // An unset optional field has a null pointer and is skipped.
    for (const auto& [key, text] : options)
        if (text && text->starts_with('-'))
            return fail(fmt::format("SSH host {} begins with \"-\"", key));
    return {};
}

// json::read_record calls `field` with the kHostKeys index of each key it reads, then calls
// `finish` with the seen flags so that require_fields can enforce kRequired. Any conversion error
// aborts the read. Absent optional fields keep their defaults. The record is only checked later,
// by insert_ssh_host or update_ssh_host.
Result<SshHost> read_ssh_host(const json::Value& v) {
    SshHost h;
    auto field = [&](std::size_t i, const json::Value& x) -> Status {
        switch (i) {
            case 0: return put(h.id, opt_i64(x));
            case 1: return put(h.name, json::to_string(x));
            case 2: return put(h.host, json::to_string(x));
            case 3: return put(h.port, json::to_u16(x));
            case 4: return put(h.user, json::to_string(x));
            case 5: return put(h.group, json::to_string(x));
            case 6: return put(h.tags, json::to_string_list(x));
            case 7: return put(h.auth_method, json::to_string(x));
            case 8: return put(h.identity_file, opt_text(x));
            case 9: return put(h.proxy_jump, opt_text(x));
            case 10: return put(h.last_connected, opt_i64(x));
            case 11: return put(h.latency_ms, opt_i64(x));
            case 12: return put(h.color, opt_text(x));
            case 13: return put(h.icon, opt_text(x));
            case 14: return put(h.note, opt_text(x));
            // With 16 keys, only index 15 (favourite) reaches the default.
            default: return put(h.favourite, json::to_bool(x));
        }
    };
    auto finish = [&](const std::vector<bool>& seen) {
        return json::require_fields(kHostShape, seen, kRequired);
    };
    if (auto s = json::read_record(v, kHostShape, field, finish); !s) return fail(s.error());
    return h;
}

namespace {
// Writes all 16 keys in kHostKeys order, with null for unset values. Every required key is
// therefore present when read_ssh_host reads the output back.
void write_host_into(json::Writer& w, const SshHost& h) {
    w.begin_object();
    w.key("id");
    h.id ? w.i64(*h.id) : w.null();
    w.key("name").str(h.name);
    w.key("host").str(h.host);
    w.key("port").u64(h.port);
    w.key("user").str(h.user);
    w.key("group").str(h.group);
    w.key("tags").str_list(h.tags);
    w.key("authMethod").str(h.auth_method);
    w.key("identityFile").opt_str(h.identity_file);
    w.key("proxyJump").opt_str(h.proxy_jump);
    w.key("lastConnected");
    h.last_connected ? w.i64(*h.last_connected) : w.null();
    w.key("latencyMs");
    h.latency_ms ? w.i64(*h.latency_ms) : w.null();
    w.key("color").opt_str(h.color);
    w.key("icon").opt_str(h.icon);
    w.key("note").opt_str(h.note);
    w.key("favourite").boolean(h.favourite);
    w.end_object();
}
}  // namespace

std::string write_ssh_host(const SshHost& h) {
    json::Writer w;
    write_host_into(w, h);
    return w.take();
}

// An empty list gives "[]".
std::string write_ssh_hosts(const std::vector<SshHost>& hosts) {
    json::Writer w;
    w.begin_array();
    for (const auto& h : hosts) write_host_into(w, h);
    w.end_array();
    return w.take();
}

// Produces the JSON list stored in the tags column; parse_tags reverses it.
std::string tags_text(const std::vector<std::string>& tags) {
    json::Writer w;
    w.str_list(tags);
    return w.take();
}

// Text that does not parse, or is not a list of strings, gives an empty list instead of an error.
// A damaged tags column therefore shows the host with no tags.
std::vector<std::string> parse_tags(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return {};
    auto list = json::to_string_list(*v);
    if (!list) return {};
    return std::move(*list);
}

// The checks run in order: blank required text, port 0, line breaks in host or user, control
// characters, check_config_safe, auth method, then the identity file. For example, authMethod
// "key" with identityFile "" fails only at the last step.
Status validate_ssh_host(const SshHost& h) {
    if (text::trim(h.name).empty() || text::trim(h.host).empty() || text::trim(h.user).empty())
        return fail("SSH name, host, and user are required");
    if (h.port == 0 || has_line_break(h.host) || has_line_break(h.user))
        return fail("SSH host contains an invalid port or newline");
    if (auto field = field_with_control_character(h))
        return fail(fmt::format("SSH host {} contains a control character", *field));
    if (auto s = check_config_safe(h); !s) return s;
    if (h.auth_method != "agent" && h.auth_method != "key" && h.auth_method != "password")
        return fail("auth method must be agent, key, or password");
    if (h.auth_method == "key" && (!h.identity_file || h.identity_file->empty()))
        return fail("key authentication requires an identity file path");
    return {};
}

// Favourites come first, then hosts are sorted by group and name. One bad row fails the whole
// listing.
Result<std::vector<SshHost>> list_ssh_hosts(SshDb& db) {
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    auto st = (*g)->prepare(
        "SELECT id,name,host,port,user,group_name,tags,auth_method,identity_file,proxy_jump,"
        "last_connected,latency_ms,color,icon,note,favourite FROM ssh_hosts "
        "ORDER BY favourite DESC, group_name, name");
    if (!st) return fail(st.error());
    std::vector<SshHost> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        auto h = row_to_ssh_host(*st);
        if (!h) return fail(h.error());
        out.push_back(std::move(*h));
    }
    return out;
}

// Validation runs before the lock is taken. Any id in the record is ignored: the table assigns
// one, and that rowid is returned. lastConnected and latencyMs are stored as given.
Result<std::int64_t> insert_ssh_host(const SshHost& h, SshDb& db) {
    if (auto v = validate_ssh_host(h); !v) return fail(v.error());
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    std::string tags = tags_text(h.tags);
    auto st = (*g)->prepare(
        "INSERT INTO ssh_hosts(name,host,port,user,group_name,tags,auth_method,identity_file,"
        "proxy_jump,last_connected,latency_ms,color,icon,note,favourite) VALUES "
        "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)");
    if (!st) return fail(st.error());
    for (Status s :
         {st->bind(1, h.name), st->bind(2, h.host), st->bind(3, static_cast<std::int64_t>(h.port)),
          st->bind(4, h.user), st->bind(5, h.group), st->bind(6, tags), st->bind(7, h.auth_method),
          st->bind(8, h.identity_file), st->bind(9, h.proxy_jump), st->bind(10, h.last_connected),
          st->bind(11, h.latency_ms), st->bind(12, h.color), st->bind(13, h.icon),
          st->bind(14, h.note), st->bind(15, static_cast<std::int64_t>(h.favourite ? 1 : 0))})
        if (!s) return fail(s.error());
    if (auto r = st->run(); !r) return fail(r.error());
    return (*g)->last_insert_rowid();
}

// Validation comes before the id check. last_connected and latency_ms are not in the SET list, so
// their stored values stay as they are.
Status update_ssh_host(const SshHost& h, SshDb& db) {
    if (auto v = validate_ssh_host(h); !v) return v;
    if (!h.id) return fail("SSH host id is required");
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    std::string tags = tags_text(h.tags);
    auto st = (*g)->prepare(
        "UPDATE ssh_hosts SET name=?1,host=?2,port=?3,user=?4,group_name=?5,tags=?6,"
        "auth_method=?7,identity_file=?8,proxy_jump=?9,color=?10,icon=?11,note=?12,"
        "favourite=?13 WHERE id=?14");
    if (!st) return fail(st.error());
    for (Status s :
         {st->bind(1, h.name), st->bind(2, h.host), st->bind(3, static_cast<std::int64_t>(h.port)),
          st->bind(4, h.user), st->bind(5, h.group), st->bind(6, tags), st->bind(7, h.auth_method),
          st->bind(8, h.identity_file), st->bind(9, h.proxy_jump), st->bind(10, h.color),
          st->bind(11, h.icon), st->bind(12, h.note),
          st->bind(13, static_cast<std::int64_t>(h.favourite ? 1 : 0)), st->bind(14, *h.id)})
        if (!s) return s;
    return st->run();
}

Status delete_ssh_host(std::int64_t id, SshDb& db) {
    {
        auto g = db.conn().lock();
        if (!g) return fail(g.error());
        auto st = (*g)->prepare("DELETE FROM ssh_hosts WHERE id=?1");
        if (!st) return fail(st.error());
        if (auto s = st->bind(1, id); !s) return s;
        if (auto s = st->run(); !s) return s;
    }
    // Best effort: a missing or refused credential leaves the delete done.
    for (const char* kind : {".password", ".passphrase"}) {
        // Uses the same "<id>.<kind>" account form as set_ssh_credential. For example, id 7 gives
        // "7.password" and "7.passphrase".
        auto e = vault::Entry::make(kServiceSsh, std::to_string(id) + kind);
        if (e) (void)e->delete_credential();
    }
    return {};
}

// Takes no database, so the id is not checked against stored hosts. Any kind other than password
// or passphrase is refused before the vault is touched.
Status set_ssh_credential(std::int64_t id, const std::string& kind, const std::string& value) {
    if (kind != "password" && kind != "passphrase")
        return fail("credential kind must be password or passphrase");
    auto e = vault::Entry::make(kServiceSsh, std::to_string(id) + "." + kind);
    if (!e) return fail(e.error());
    return e->set_password(value);
}

// Returns at most the 100 newest entries for the host, newest first.
Result<std::vector<ConnectionLogEntry>> connection_log(std::int64_t id, SshDb& db) {
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    auto st = (*g)->prepare(
        "SELECT timestamp,status,message FROM ssh_connection_log WHERE host_id=?1 "
        "ORDER BY timestamp DESC LIMIT 100");
    if (!st) return fail(st.error());
    if (auto s = st->bind(1, id); !s) return fail(s.error());
    std::vector<ConnectionLogEntry> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        out.push_back({st->column_int64(0), st->column_text(1), st->column_text(2)});
    }
    return out;
}

// Loads every host and searches in memory. An absent id fails with "SSH host not found".
Result<SshHost> find_ssh_host(std::int64_t id, SshDb& db) {
    auto hosts = list_ssh_hosts(db);
    if (!hosts) return fail(hosts.error());
    auto it = std::find_if(hosts->begin(), hosts->end(),
                           [&](const SshHost& h) { return h.id && *h.id == id; });
    if (it == hosts->end()) return fail("SSH host not found");
    return std::move(*it);
}

// Fails when the call has no app, or when the app manages no SshDb state.
Result<SshDb*> ssh_state(cmd::Call& call) {
    SshDb* db = call.app ? call.app->states.get<SshDb>() : nullptr;
    if (!db) return fail(fmt::format("state not managed for command `{}`", call.name));
    return db;
}

namespace {

cmd::Reply hosts_list_cmd(cmd::Call& call) {
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto hosts = list_ssh_hosts(**db);
    if (!hosts) return fail(hosts.error());
    return write_ssh_hosts(*hosts);
}

// Reads the "host" argument as a JSON record through read_ssh_host.
Result<SshHost> host_arg(cmd::Call& call) {
    return cmd::Args(call).record<SshHost>("host", read_ssh_host);
}

// The argument is parsed before the state lookup. On success the reply is the new id as decimal
// text.
cmd::Reply host_add_cmd(cmd::Call& call) {
    auto h = host_arg(call);
    if (!h) return fail(h.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto id = insert_ssh_host(*h, **db);
    if (!id) return fail(id.error());
    return std::to_string(*id);
}

cmd::Reply host_update_cmd(cmd::Call& call) {
    auto h = host_arg(call);
    if (!h) return fail(h.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    return cmd::unit_reply(update_ssh_host(*h, **db));
}

cmd::Reply host_delete_cmd(cmd::Call& call) {
    auto id = cmd::Args(call).i64("id");
    if (!id) return fail(id.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    return cmd::unit_reply(delete_ssh_host(*id, **db));
}

// Needs no SshDb state. id, kind and value are read in that order, and the first missing one is
// reported.
cmd::Reply credential_set_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto id = a.i64("id");
    if (!id) return fail(id.error());
    auto kind = a.text("kind");
    if (!kind) return fail(kind.error());
    auto value = a.text("value");
    if (!value) return fail(value.error());
    return cmd::unit_reply(set_ssh_credential(*id, *kind, *value));
}

// Each entry becomes a [timestamp, status, message] array inside the outer array.
cmd::Reply connection_log_cmd(cmd::Call& call) {
    auto id = cmd::Args(call).i64("id");
    if (!id) return fail(id.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto rows = connection_log(*id, **db);
    if (!rows) return fail(rows.error());
    json::Writer w;
    w.begin_array();
    for (const auto& r : *rows)
        w.begin_array().i64(r.timestamp).str(r.status).str(r.message).end_array();
    w.end_array();
    return w.take();
}

}  // namespace

// Defined beside their operations.
cmd::Reply launch_cmd(cmd::Call& call);
cmd::Reply reconnect_launch_cmd(cmd::Call& call);
cmd::Reply forward_launch_cmd(cmd::Call& call);
cmd::Reply verify_fingerprint_cmd(cmd::Call& call);
cmd::Reply probe_fingerprint_cmd(cmd::Call& call);
cmd::Reply known_hosts_list_cmd(cmd::Call& call);
cmd::Reply known_host_delete_cmd(cmd::Call& call);
cmd::Reply check_latency_cmd(cmd::Call& call);
cmd::Reply import_config_cmd(cmd::Call& call);
cmd::Reply export_config_cmd(cmd::Call& call);

namespace {
// Maps each command name to its handler. ssh_commands exposes this table.
constexpr cmd::CommandDef kCommands[] = {
    {"ssh_hosts_list", hosts_list_cmd},
    {"ssh_host_add", host_add_cmd},
    {"ssh_host_update", host_update_cmd},
    {"ssh_host_delete", host_delete_cmd},
    {"ssh_credential_set", credential_set_cmd},
    {"ssh_connection_log", connection_log_cmd},
    {"ssh_launch", launch_cmd},
    {"ssh_reconnect_launch", reconnect_launch_cmd},
    {"ssh_forward_launch", forward_launch_cmd},
    {"ssh_verify_fingerprint", verify_fingerprint_cmd},
    {"ssh_probe_fingerprint", probe_fingerprint_cmd},
    {"ssh_known_hosts_list", known_hosts_list_cmd},
    {"ssh_known_host_delete", known_host_delete_cmd},
    {"ssh_check_latency", check_latency_cmd},
    {"ssh_import_config", import_config_cmd},
    {"ssh_export_config", export_config_cmd},
};
}  // namespace

}  // namespace ulvaro::ssh

namespace ulvaro {
// The span refers to the static table, so it stays valid for the whole program.
std::span<const cmd::CommandDef> ssh_commands() {
    return ssh::kCommands;
}
}  // namespace ulvaro
