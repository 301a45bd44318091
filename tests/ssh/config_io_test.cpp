/*
 * Checks import and export of the user's SSH configuration through the command dispatcher.
 * FakeHome points HOME at a temporary folder holding .ssh/config, and a fresh HostStore receives
 * the import. hosts_summary then prints the stored list one line per host, so that whole results
 * compare as text. Export tests add hosts, call ssh_export_config, and decode the JSON string it
 * returns. They then resolve that text through `ssh -G` and import it again to show that both
 * directions agree. A rules table read from the source tree drives the add and update refusals.
 */
#include "ssh/config_io.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common.hpp"
#include "core/text_util.hpp"
#include "json/write.hpp"
#include "platform/process.hpp"

namespace {

using namespace ulvaro;
using test::host_json;
using test::HostStore;

// Points HOME at a folder of its own for the user's SSH configuration.
class FakeHome {
public:
    // The previous HOME is saved before it is overwritten so that the destructor can put it back
    // for later tests.
    FakeHome() {
        const char* h = std::getenv("HOME");
        if (h) old_ = h;
        setenv("HOME", dir_.path().c_str(), 1);
    }
    ~FakeHome() {
        if (old_) setenv("HOME", old_->c_str(), 1);
    }
    // Writes the text that ssh_import_config reads as the user's configuration under the fake
    // home.
    void config(const std::string& text) { test::write_file(dir_ / ".ssh" / "config", text); }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    test::TempDir dir_;
    std::optional<std::string> old_;
};

// Prints name|host|user|port|authMethod|identityFile|proxyJump|group|tags for each host, in the
// order ssh_hosts_list returns. For example, the "full block" case gives
// web|web.example.org|deploy|443|key|~/.ssh/id_web|-|Imported|["ssh-config"].
std::string hosts_summary(HostStore& s) {
    std::string out;
    auto list = json::parse(s.call("ssh_hosts_list").value()).value();
    for (const auto& h : list.items) {
        // Expects the member to be present in every listed host; a null value prints as "-" so
        // that absent optional settings stay visible in the line.
        auto opt = [&](const char* k) {
            auto* v = h.find(k);
            return v->is_null() ? std::string("-") : v->text;
        };
        out += h.find("name")->text + "|" + h.find("host")->text + "|" + h.find("user")->text +
               "|" + h.find("port")->text + "|" + h.find("authMethod")->text + "|" +
               opt("identityFile") + "|" + opt("proxyJump") + "|" + h.find("group")->text + "|" +
               json::to_compact(*h.find("tags")) + "\n";
    }
    return out;
}

// Imported hosts always get group "Imported" and the tag "ssh-config". Their auth method is "key"
// when an IdentityFile was read and "agent" otherwise.
TEST(SshConfigImport, LineReaderCases) {
    struct Case {
        const char* name;
        std::string config;
        std::string hosts;  // as hosts_summary prints them
        int added;
    };
    // In the ports case, a later Port replaces an earlier one, but any Port ssh refuses drops its
    // whole block. So a (22a) and b (70000) vanish, c's +8022 becomes 8022, and d's final 0022
    // becomes 22, which gives 2 added. Pattern hosts (*, ?, !) are skipped, and a Host line with
    // several names takes only its first non-pattern name. For duplicate names, the first block is
    // kept.
    const Case cases[] = {
        {"full block",
         "Host web\n  HostName web.example.org\n  User deploy\n  Port 443\n  IdentityFile "
         "~/.ssh/id_web\n",
         "web|web.example.org|deploy|443|key|~/.ssh/id_web|-|Imported|[\"ssh-config\"]\n", 1},
        {"no user", "Host a\n  HostName x\n", "", 0},
        {"empty identity file", "Host a\n  User u\n  IdentityFile\n", "", 0},
        {"ports: a later one wins, one ssh refuses drops the block",
         "Host a\n User u\n Port 2200\n Port 22a\nHost b\n User u\n Port 70000\nHost c\n User u\n "
         "Port +8022\nHost d\n User u\n Port 2200\n Port 0022\n",
         "c|c|u|8022|agent|-|-|Imported|[\"ssh-config\"]\nd|d|u|22|agent|-|-|Imported|[\"ssh-"
         "config\"]\n",
         2},
        {"keyword case and equals forms",
         "HOST a\n  HOSTNAME h1\n  uSeR u\n  User=other\n  ProxyJump\tbastion:2222\n"
         "Host=b\n  User = bee\n  Port= 2022\n  HostName =b.example\n",
         "a|h1|other|22|agent|-|bastion:2222|Imported|[\"ssh-config\"]\n"
         "b|b.example|bee|2022|agent|-|-|Imported|[\"ssh-config\"]\n",
         2},
        {"quoted values",
         "Host \"q x\"\n  HostName 'h.example'\n  User \"o\\\"neil\" \n"
         "Host \"My server\" other\n  HostName 'h.example'\n  User \"o$neil\"\n"
         "  IdentityFile \"/k/my keys/id\"\n  ProxyJump j2\n",
         "My server|h.example|o$neil|22|key|/k/my keys/id|j2|Imported|[\"ssh-config\"]\n", 1},
        {"open quote drops the block", "Host a\n User \"u\nHost b\n User u\n",
         "b|b|u|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"values ssh would misread are refused",
         "Host a\n User u v\nHost b\n HostName -oProxyCommand=x\n User u\nHost c\n User u\n"
         " IdentityFile /k/my keys/id\n",
         "c|c|u|22|key|/k/my keys/id|-|Imported|[\"ssh-config\"]\n", 1},
        {"globals before first host", "User root\nPort 2\nHostName g\nHost a\n User u\n",
         "a|a|u|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"duplicate names", "Host a\n User one\nHost a\n User two\n",
         "a|a|one|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"comments and blanks",
         "# top\n\n  # indented\r\nHost a # trailing\r\n  User u # note\r\n\r\n",
         "a|a|u|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"patterns",
         "Host * ?x\n User star\nHost web build\n User u\nHost *.corp !x build2\n User v\nHost ?\n "
         "User q\nHost !neg\n User n\n",
         "build2|build2|v|22|agent|-|-|Imported|[\"ssh-config\"]\nweb|web|u|22|agent|-|-|Imported|["
         "\"ssh-config\"]\n",
         2},
        {"match lines go to the open block",
         "Host a\n User u\nMatch host x\n User later\n Include other\n",
         "a|a|later|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"no final newline, unicode blanks", "Host\u00a0a\u3000\n User\u2003u",
         "a|a|u|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
    };
    // A new FakeHome and HostStore per case keep hosts and configuration from one case out of the
    // next.
    for (const auto& c : cases) {
        FakeHome home;
        home.config(c.config);
        HostStore s;
        // The import reply is the count of added hosts as text, and it must agree with the rows
        // the list shows.
        EXPECT_EQ(s.call("ssh_import_config").value(), std::to_string(c.added)) << c.name;
        EXPECT_EQ(hosts_summary(s), c.hosts) << c.name;
    }
}

// Since "b" already exists, the first import adds only "a". The second import finds both names
// taken and adds 0, so the table holds exactly 2 rows.
TEST(SshConfigImport, TwiceAddsNothingTheSecondTime) {
    FakeHome home;
    home.config("Host a\n User u\nHost b\n User u\n");
    HostStore s;
    s.add(host_json("b"));
    EXPECT_EQ(s.call("ssh_import_config").value(), "1");
    EXPECT_EQ(s.call("ssh_import_config").value(), "0");
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts"), "2");
}

// With no config file, the system's error text comes back. A file holding the byte 0xff makes the
// import fail, and the row count of 0 shows nothing was kept from it.
TEST(SshConfigImport, UnreadableFileFailsAndAddsNothing) {
    FakeHome home;
    HostStore s;
    EXPECT_EQ(test::err(s.call("ssh_import_config")), "No such file or directory (os error 2)");
    home.config("Host a\n User \xff\n");
    EXPECT_FALSE(s.call("ssh_import_config"));
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts"), "0");
}

// An empty store exports only the header, returned as a JSON string. Then "fav" comes first
// because it is a favourite, an empty identityFile writes no IdentityFile line, and each block
// ends with a blank line.
TEST(SshConfigExport, WritesEveryHostInListOrder) {
    HostStore s;
    EXPECT_EQ(s.call("ssh_export_config").value(), "\"# Exported by Ulvaro\\n\\n\"");
    s.add(host_json("plain", R"("host":"p.example","user":"me","port":2222)"));
    s.add(host_json("fav", R"("favourite":true,"identityFile":"","proxyJump":"jump")"));
    auto text = json::parse(s.call("ssh_export_config").value()).value().text;
    EXPECT_EQ(text,
              "# Exported by Ulvaro\n\n"
              "Host fav\n    HostName 127.0.0.1\n    User u\n    Port 22\n    ProxyJump jump\n\n"
              "Host plain\n    HostName p.example\n    User me\n    Port 2222\n\n");

    // What was exported imports back as the same hosts.
    FakeHome home;
    // The exported text becomes the new home's configuration, and a second store imports it. The
    // reimported hosts take the import's group and tag, not their original ones.
    home.config(text);
    HostStore again;
    EXPECT_EQ(again.call("ssh_import_config").value(), "2");
    EXPECT_EQ(hosts_summary(again),
              "fav|127.0.0.1|u|22|agent|-|jump|Imported|[\"ssh-config\"]\n"
              "plain|p.example|me|2222|agent|-|-|Imported|[\"ssh-config\"]\n");
}

// A line break in proxy_jump is written straight into the table, past the add checks. The export
// must leave that host out entirely, so "ProxyCommand" can never appear as a keyword line.
TEST(SshConfigExport, StoredLineBreaksNeverBecomeKeywords) {
    HostStore s;
    s.add(host_json("plain", R"("host":"p.example","user":"me")"));
    s.add(host_json("evil", R"("proxyJump":"jump")"));
    // Stored before line breaks were refused.
    s.scalar(
        "UPDATE ssh_hosts SET proxy_jump='jump' || char(10) || 'ProxyCommand touch /tmp/x'"
        " WHERE name='evil'");
    auto text = json::parse(s.call("ssh_export_config").value()).value().text;
    EXPECT_EQ(text,
              "# Exported by Ulvaro\n\n"
              "Host plain\n    HostName p.example\n    User me\n    Port 22\n\n");
}

}  // namespace

namespace {

// What `ssh -G -F <file> <destination>` resolves for a destination.
std::string resolved(const std::filesystem::path& file, const std::string& destination) {
    // Lets ssh itself resolve the destination against the file, with a 20 second limit. "--" stops
    // a name beginning with '-' from being read as an option.
    auto r = platform::run_program_within(std::chrono::seconds(20), "ssh",
                                          {"-G", "-F", file.string(), "--", destination});
    // The prefixes "error: " and "refused: " keep a failure from ever comparing equal to a real
    // resolution.
    if (!r) return "error: " + r.error();
    if (!r->status.success()) return "refused: " + r->err;
    return r->out;
}

// The lines of ssh's answer for the keywords a saved host sets.
std::string host_settings(const std::string& resolved_text) {
    // Keeps only the lines for the five keywords a host can set, in ssh's output order, so the
    // comparison ignores every other default ssh prints.
    std::string out;
    for (auto line : text::split_lines(resolved_text))
        for (const char* k : {"hostname ", "user ", "port ", "identityfile ", "proxyjump "})
            // ssh's own default key files are listed when none is set.
            if (line.starts_with(k) && !line.starts_with("identityfile ~/.ssh/id_"))
                out += std::string(line) + "\n";
    return out;
}

}  // namespace

// The members of an object's text, without its braces.
std::string members(const json::Value& object) {
    // Drops the first and last character of the compact text. For example, {"a":1} becomes "a":1,
    // which host_json can append as extra members.
    std::string text = json::to_compact(object);
    return text.substr(1, text.size() - 2);
}

// Each case in host_rules.json must be refused with the same text by both add and update. The
// update targets the real "kept" host by its id, so only the field rule can refuse it. The
// unchanged list at the end shows no refused call wrote anything.
TEST(SshHostRules, RefusedOnAddAndUpdateWithTheirTexts) {
    const json::Value table = json::parse(test::read_file(std::filesystem::path(ULVARO_SOURCE_DIR) /
                                                          "tests/ssh/host_rules.json"))
                                  .value();
    HostStore s;
    const auto kept = s.add(host_json("kept"));
    const auto before = s.call("ssh_hosts_list").value();
    for (const auto& c : table.find("cases")->items) {
        const std::string fields = members(*c.find("fields"));
        const std::string refused = c.find("refused")->text;
        EXPECT_EQ(test::err(s.call("ssh_host_add", "{\"host\":" + host_json("x", fields) + "}")),
                  refused)
            << fields;
        EXPECT_EQ(test::err(s.call(
                      "ssh_host_update",
                      "{\"host\":" + host_json("kept", fields + ",\"id\":" + std::to_string(kept)) +
                          "}")),
                  refused)
            << fields;
    }
    EXPECT_EQ(s.call("ssh_hosts_list").value(), before);
}

// Host m sets Port 22 and then Port -1. Because the later port is the one used, -1 is what gets
// checked, and the block is dropped.
TEST(SshConfigImport, RefusedValuesSkipTheirBlock) {
    // Each block but the last holds one value the store refuses.
    FakeHome home;
    home.config(
        "Host a\"b\n User u\nHost c,d\n User u\nHost e\n HostName h'x\n User u\n"
        "Host f\n User o'neil\nHost g\n User u\n ProxyJump j *\nHost h\n User u\n"
        " ProxyJump \"j k\"\nHost i\n User u\n Port 99999\nHost j\n User u\n Port 0x16\n"
        "Host k\n User u\n Port 0\nHost l\n User u\n Port\nHost m\n User u\n Port 22\n Port -1\n"
        "Host ok\n User u\n");
    HostStore s;
    // Only "ok" survives out of the thirteen blocks.
    EXPECT_EQ(s.call("ssh_import_config").value(), "1");
    EXPECT_EQ(hosts_summary(s), "ok|ok|u|22|agent|-|-|Imported|[\"ssh-config\"]\n");
}

// Each saved host is exported, and ssh must then resolve its name to exactly the stored settings.
// Names with '#', '=', blanks, a no-break space or '$' cover ways a Host line could be misread.
TEST(SshConfigExport, NamesAndValuesAreExportedAsSshReadsThem) {
    struct Case {
        std::string fields;    // members of the host object
        std::string settings;  // what ssh -G resolves for the name
    };
    const Case cases[] = {
        {R"("name":"plain","host":"p.example","user":"me","port":2222)",
         "user me\nhostname p.example\nport 2222\n"},
        {R"("name":"keys","identityFile":"/k/my keys/id","authMethod":"key")",
         "user u\nhostname 127.0.0.1\nport 22\nidentityfile /k/my keys/id\n"},
        {R"("name":"dev#2","host":"q.example","user":"o$neil,x","identityFile":"/k/it's \"mine\"",)"
         R"("authMethod":"key")",
         "user o$neil,x\nhostname q.example\nport 22\nidentityfile /k/it's \"mine\"\n"},
        {R"("name":"=eq","user":"back\\slash")", "user back\\slash\nhostname 127.0.0.1\nport 22\n"},
        {R"("name":"jump","proxyJump":"me@bastion:2222,j2","identityFile":"")",
         "user u\nhostname 127.0.0.1\nport 22\nproxyjump me@bastion:2222,j2\n"},
        {R"("name":"nb\u00a0sp","host":"nb.example")", "user u\nhostname nb.example\nport 22\n"},
        {R"("name":"My server","host":"my.example")", "user u\nhostname my.example\nport 22\n"},
        {R"("name":"Prod (EU) $1","host":"eu.example")", "user u\nhostname eu.example\nport 22\n"},
    };
    // All cases go into one store, so they share one exported file, and each block must still
    // match only its own name.
    HostStore s;
    for (const auto& c : cases) {
        auto r = s.call("ssh_host_add", "{\"host\":" + host_json("x", c.fields) + "}");
        // The reply's error text is streamed so that a refused case shows why.
        EXPECT_TRUE(r) << c.fields << ": " << test::err(r);
    }
    // host_json puts "name" first; a later member wins, so each case keeps its own name.
    auto text = json::parse(s.call("ssh_export_config").value()).value().text;
    // A name with a blank must be written quoted so that ssh reads it as one pattern and not two.
    EXPECT_NE(text.find("\nHost \"My server\"\n"), std::string::npos) << text;
    test::TempDir dir;
    const auto file = dir / "exported";
    test::write_file(file, text);

    // An unrelated host resolves exactly as without the file, and so does each
    // word of a name with a blank: the quoted name is one pattern.
    for (const char* other : {"unrelated.example", "prod", "My", "server", "nb", "Prod", "(EU)"})
        EXPECT_EQ(resolved(file, other), resolved("/dev/null", other)) << other << "\n" << text;
    // The name is read back from the case's own members, because host_json's "x" is overridden by
    // the later "name".
    for (const auto& c : cases) {
        const std::string name = json::parse("{" + c.fields + "}").value().find("name")->text;
        auto out = resolved(file, name);
        // ssh refuses a destination with a blank or shell characters on its
        // command line before it reads any configuration (the app launches by
        // host name, never by this name); where it takes one, the block must match.
        if ((name == "My server" || name.starts_with("Prod (EU)")) &&
            out.starts_with("refused: hostname contains invalid characters"))
            continue;
        // Apart from the two names ssh refuses on its command line, every name must resolve
        // without error.
        EXPECT_FALSE(out.starts_with("refused")) << out << text;
        EXPECT_EQ(host_settings(out), c.settings) << name << "\n" << text;
    }

    // What was exported imports back as the same hosts.
    FakeHome home;
    home.config(text);
    HostStore again;
    // All eight cases must come back from the reimport.
    EXPECT_EQ(again.call("ssh_import_config").value(), std::to_string(std::size(cases)));
    // Compares name, host, user, port and proxyJump. proxyJump is compared as compact JSON, so a
    // null and an empty string stay distinct.
    auto names = [](HostStore& st) {
        std::string out;
        const json::Value hosts = json::parse(st.call("ssh_hosts_list").value()).value();
        for (const auto& h : hosts.items)
            out += h.find("name")->text + "|" + h.find("host")->text + "|" + h.find("user")->text +
                   "|" + h.find("port")->text + "|" + json::to_compact(*h.find("proxyJump")) + "\n";
        return out;
    };
    EXPECT_EQ(names(again), names(s));
}
