/*
 * Finds and records SSH host keys for the app's own known_hosts. probe_fingerprint runs
 * ssh-keyscan, writes its output to a temporary file and has ssh-keygen compute SHA256
 * fingerprints from it. preferred_fingerprint picks one, and the scanned key behind it is kept in
 * memory under host and port. check_host_key compares a fingerprint with the one stored in
 * ssh_host_keys, stores it on acceptance, and stores the whole key line only when the latest probe
 * found that same fingerprint; a probe must therefore come before an acceptance. Any changed row
 * leads to a rewrite of the known_hosts file from the database. delete_known_host removes both
 * rows and rewrites it.
 */
#include "ssh/host_keys.hpp"

#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "app/data_dir.hpp"
#include "core/text_util.hpp"
#include "json/write.hpp"
#include "platform/files.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "ssh/client_run.hpp"
#include "ssh/known_hosts_file.hpp"

namespace ulvaro::ssh {

// Letters, digits and "-.:_" only. A leading "-" is refused so that ssh-keyscan cannot read the
// name as an option, on top of the "--" it is passed after. An empty name passes.
Status check_probe_host(const std::string& host) {
    bool bad = !host.empty() && host[0] == '-';
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == ':' || c == '_';
        if (!ok) bad = true;
    }
    if (bad) return fail("host name contains unsupported characters");
    return {};
}

// The key type is the last word of each line, and a lower index in kPreference wins. A line with
// ECDSA followed by one with ED25519 gives the ED25519 fingerprint in either order. Since the
// comparison is strict, the first line of the winning type is the one kept.
std::optional<std::string> preferred_fingerprint(std::string_view listing) {
    // The scan lists keys in the order the server's answers arrived, which
    // changes from one probe to the next; the choice must not.
    constexpr std::string_view kPreference[] = {"(ED25519)", "(ECDSA)", "(RSA)"};
    std::optional<std::string> chosen;
    // Starts one past the list, so that a line of an unlisted type, ranked 3, can still be chosen
    // when no listed type appears.
    std::size_t rank = std::size(kPreference) + 1;
    std::size_t pos = 0;
    while (pos < listing.size()) {
        std::size_t nl = listing.find('\n', pos);
        std::string_view line =
            listing.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? listing.size() : nl + 1;
        // "<bits> <fingerprint> <comment> (<TYPE>)"
        auto parts = text::split_whitespace(line);
        // A line with fewer than two words has no fingerprint to take.
        if (parts.size() < 2) continue;
        std::size_t r = std::size(kPreference);
        for (std::size_t i = 0; i < std::size(kPreference); ++i)
            if (parts.back() == kPreference[i]) r = i;
        if (r < rank) {
            rank = r;
            chosen = std::string(parts[1]);
        }
    }
    return chosen;
}

namespace {

// The key behind the fingerprint each host's latest probe answered: an
// acceptance names only the fingerprint, and the app's known_hosts needs
// the whole key.
struct ScannedKey {
    std::string fingerprint;
    std::string key;
};
std::mutex scanned_mutex;
std::map<std::pair<std::string, std::uint16_t>, ScannedKey> scanned;

void remember_scanned_key(const std::string& host, std::uint16_t port, const std::string& fp,
                          std::string_view scan) {
    // When the scan holds no key for this fingerprint, the host's entry is dropped, so a key from
    // an earlier probe cannot stand for this fingerprint.
    auto key = scanned_key(scan, fp);
    std::lock_guard guard(scanned_mutex);
    if (!key) {
        scanned.erase({host, port});
        return;
    }
    // Hosts are the user's own few; a flood of other names only starts it afresh.
    if (scanned.size() >= 256) scanned.clear();
    scanned[{host, port}] = {fp, *key};
}

std::optional<std::string> scanned_key_of(const std::string& host, std::uint16_t port,
                                          const std::string& fp) {
    std::lock_guard guard(scanned_mutex);
    auto it = scanned.find({host, port});
    // A key is given only for the fingerprint the latest probe found; accepting any other
    // fingerprint finds nothing here.
    if (it == scanned.end() || it->second.fingerprint != fp) return std::nullopt;
    return it->second.key;
}

}  // namespace

Result<std::string> probe_fingerprint(const std::string& host, std::uint16_t port,
                                      const std::filesystem::path& dir) {
    if (auto s = check_probe_host(host); !s) return fail(s.error());
    const std::string connect_timeout = std::to_string(kConnectTimeout.count());
    // ssh-keyscan's own -T wait, in seconds, is the connect timeout; the run as a whole is bounded
    // by kHostKeyTimeLimit.
    auto scan = run_ssh_program(platform::program_file_name("ssh-keyscan"),
                                {"-T", connect_timeout, "-p", std::to_string(port), "--", host},
                                kHostKeyTimeLimit);
    if (!scan) return fail(scan.error());
    // A run that exits well but prints nothing has found no key.
    if (!scan->status.success() || scan->out.empty())
        return fail("could not retrieve the SSH host key");

    // Probes may overlap: each gets a new file of its own.
    auto made = platform::write_temp_file(
        dir, "host-key-" + std::to_string(platform::current_pid()) + "-", scan->out);
    if (!made) return fail(made.error());
    const std::filesystem::path file = *made;
    auto keygen = run_ssh_program(platform::program_file_name("ssh-keygen"),
                                  {"-lf", file.string(), "-E", "sha256"}, kHostKeyTimeLimit);
    std::error_code ec;
    // The file is removed before keygen's result is looked at, so it is removed on the failure
    // paths too; a failed removal is ignored.
    std::filesystem::remove(file, ec);
    if (!keygen) return fail(keygen.error());
    if (!keygen->status.success()) return fail("could not calculate the SSH fingerprint");
    auto fp = preferred_fingerprint(text::utf8_lossy(keygen->out));
    if (!fp) return fail("ssh-keygen returned no fingerprint");
    // Kept only once a fingerprint is known, with the raw scan, so that check_host_key can later
    // find the key behind that fingerprint.
    remember_scanned_key(host, port, *fp, text::utf8_lossy(scan->out));
    return *fp;
}

namespace {

// Runs a statement on one host's rows: ?1 the host, ?2 the port, then the texts.
Status run_for_host(db::Connection& c, const char* sql, const std::string& host, std::uint16_t port,
                    std::initializer_list<std::string_view> texts = {}) {
    auto st = c.prepare(sql);
    if (!st) return fail(st.error());
    if (auto s = st->bind(1, host); !s) return s;
    if (auto s = st->bind(2, static_cast<std::int64_t>(port)); !s) return s;
    // The values in `texts` are bound in order from ?3 on.
    int at = 3;
    for (std::string_view text : texts)
        if (auto s = st->bind(at++, text); !s) return s;
    return st->run();
}

// Records the whole key of an accepted fingerprint; whether a row changed.
Result<bool> store_key_line(db::Connection& c, const std::string& host, std::uint16_t port,
                            const std::string& fingerprint, const std::string& key) {
    if (auto s = ensure_host_key_lines(c); !s) return fail(s.error());
    // The WHERE clause leaves an identical row untouched, so changes() is 0 and no rewrite of
    // known_hosts follows.
    if (auto s = run_for_host(
            c,
            "INSERT INTO ssh_host_key_lines(host,port,fingerprint,key) VALUES (?1,?2,?3,?4) "
            "ON CONFLICT(host,port) DO UPDATE SET fingerprint=excluded.fingerprint,"
            "key=excluded.key "
            "WHERE fingerprint IS NOT excluded.fingerprint OR key IS NOT excluded.key",
            host, port, {fingerprint, key});
        !s)
        return fail(s.error());
    return c.changes() > 0;
}

}  // namespace

Result<std::string> check_host_key(const std::string& host, std::uint16_t port,
                                   const std::string& fingerprint, bool accept, SshDb& db,
                                   const std::filesystem::path& known_hosts) {
    // The lock is held from the lookup to the rewrite, so the stored fingerprint cannot change in
    // between.
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    std::optional<std::string> stored;
    // A failed prepare, bind or step leaves `stored` empty, so the host reads as "first-connect"
    // rather than as an error.
    if (auto st =
            (*g)->prepare("SELECT fingerprint FROM ssh_host_keys WHERE host=?1 AND port=?2")) {
        if (st->bind(1, host) && st->bind(2, static_cast<std::int64_t>(port))) {
            auto row = st->step();
            if (row && *row) stored = st->column_text(0);
        }
    }
    // The status describes the state before this call; accepting does not turn "changed" into
    // "verified".
    const char* status = !stored                  ? "first-connect"
                         : *stored == fingerprint ? "verified"
                                                  : "changed";
    bool rewrite = false;
    // Covers both a host with no row and a changed fingerprint. Accepting the fingerprint already
    // stored writes nothing here.
    if (stored != fingerprint && accept) {
        if (auto s = run_for_host(
                **g,
                "INSERT INTO ssh_host_keys(host,port,fingerprint) VALUES (?1,?2,?3) "
                "ON CONFLICT(host,port) DO UPDATE SET fingerprint=excluded.fingerprint",
                host, port, {fingerprint});
            !s)
            return fail(s.error());
        rewrite = true;
    }
    // The key of a fingerprint accepted now, or of one accepted before the
    // key was kept with it, as the latest probe of the host found it.
    if (stored == fingerprint || accept) {
        if (auto key = scanned_key_of(host, port, fingerprint)) {
            auto changed = store_key_line(**g, host, port, fingerprint, *key);
            if (!changed) return fail(changed.error());
            rewrite = rewrite || *changed;
        }
    }
    // known_hosts is rewritten only when some row changed.
    if (rewrite)
        if (auto s = write_known_hosts(**g, known_hosts); !s) return fail(s.error());
    return std::string(status);
}

Result<std::vector<KnownHost>> list_known_hosts(SshDb& db) {
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    auto st = (*g)->prepare("SELECT host,port,fingerprint FROM ssh_host_keys ORDER BY host,port");
    if (!st) return fail(st.error());
    std::vector<KnownHost> out;
    for (;;) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        std::int64_t port = st->column_int64(1);
        // Checked before the narrowing cast, which would otherwise wrap a bad value silently.
        if (port < 0 || port > 65535)
            return fail("Integer " + std::to_string(port) + " out of range at index 1");
        out.push_back({st->column_text(0), static_cast<std::uint16_t>(port), st->column_text(2)});
    }
    return out;
}

Status delete_known_host(const std::string& host, std::uint16_t port, SshDb& db,
                         const std::filesystem::path& known_hosts) {
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    if (auto s = ensure_host_key_lines(**g); !s) return s;
    // Both tables are cleared under one lock; removing a host that has no rows still succeeds and
    // still rewrites the file.
    for (const char* sql : {"DELETE FROM ssh_host_keys WHERE host=?1 AND port=?2",
                            "DELETE FROM ssh_host_key_lines WHERE host=?1 AND port=?2"})
        if (auto s = run_for_host(**g, sql, host, port); !s) return s;
    return write_known_hosts(**g, known_hosts);
}

Result<std::int64_t> check_latency(std::int64_t id, SshDb& db) {
    auto host = find_ssh_host(id, db);
    if (!host) return fail(host.error());
    // An empty result means that no connection was made within 2 seconds, which is not the same as
    // an error.
    auto t = platform::time_tcp_connect(host->host, host->port, std::chrono::seconds(2));
    if (!t) return fail(t.error());
    if (!*t) return fail("SSH host did not respond within 2 seconds");
    // The milliseconds are stored in latency_ms of host `id` and returned.
    std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(**t).count();
    auto g = db.conn().lock();
    if (!g) return fail(g.error());
    auto st = (*g)->prepare("UPDATE ssh_hosts SET latency_ms=?1 WHERE id=?2");
    if (!st) return fail(st.error());
    if (auto s = st->bind(1, ms); !s) return fail(s.error());
    if (auto s = st->bind(2, id); !s) return fail(s.error());
    if (auto s = st->run(); !s) return fail(s.error());
    return ms;
}

cmd::Reply verify_fingerprint_cmd(cmd::Call& call) {
    // Arguments are read in order, and the first one missing or of the wrong type is the failure
    // returned.
    cmd::Args a(call);
    auto host = a.text("host");
    if (!host) return fail(host.error());
    auto port = a.u16("port");
    if (!port) return fail(port.error());
    auto fp = a.text("fingerprint");
    if (!fp) return fail(fp.error());
    auto accept = a.boolean("accept");
    if (!accept) return fail(accept.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto r = check_host_key(*host, *port, *fp, *accept, **db, app_known_hosts_file(app_data_dir()));
    if (!r) return fail(r.error());
    // The reply is a JSON string: "first-connect", "verified" or "changed".
    return json::quote(*r);
}

cmd::Reply probe_fingerprint_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto host = a.text("host");
    if (!host) return fail(host.error());
    auto port = a.u16("port");
    if (!port) return fail(port.error());
    // The temporary key file goes into the app data directory.
    auto r = probe_fingerprint(*host, *port, app_data_dir());
    if (!r) return fail(r.error());
    return json::quote(*r);
}

cmd::Reply known_hosts_list_cmd(cmd::Call& call) {
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto list = list_known_hosts(**db);
    if (!list) return fail(list.error());
    // An array of {host, port, fingerprint} objects, sorted by host and then port.
    json::Writer w;
    w.begin_array();
    for (const auto& k : *list)
        w.begin_object()
            .key("host")
            .str(k.host)
            .key("port")
            .u64(k.port)
            .key("fingerprint")
            .str(k.fingerprint)
            .end_object();
    w.end_array();
    return w.take();
}

cmd::Reply known_host_delete_cmd(cmd::Call& call) {
    cmd::Args a(call);
    auto host = a.text("host");
    if (!host) return fail(host.error());
    auto port = a.u16("port");
    if (!port) return fail(port.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    // Success is a reply with no value; a failure carries its text.
    return cmd::unit_reply(
        delete_known_host(*host, *port, **db, app_known_hosts_file(app_data_dir())));
}

cmd::Reply check_latency_cmd(cmd::Call& call) {
    auto id = cmd::Args(call).i64("id");
    if (!id) return fail(id.error());
    auto db = ssh_state(call);
    if (!db) return fail(db.error());
    auto r = check_latency(*id, **db);
    if (!r) return fail(r.error());
    // The milliseconds, as decimal text.
    return std::to_string(*r);
}

}  // namespace ulvaro::ssh
