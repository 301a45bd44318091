#include "ssh/config_io.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common.hpp"
#include "json/write.hpp"

namespace {

using namespace ulvaro;
using test::host_json;
using test::HostStore;

// Points HOME at a folder of its own for the user's SSH configuration.
class FakeHome {
public:
    FakeHome() {
        const char* h = std::getenv("HOME");
        if (h) old_ = h;
        setenv("HOME", dir_.path().c_str(), 1);
    }
    ~FakeHome() {
        if (old_) setenv("HOME", old_->c_str(), 1);
    }
    void config(const std::string& text) { test::write_file(dir_ / ".ssh" / "config", text); }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    test::TempDir dir_;
    std::optional<std::string> old_;
};

std::string hosts_summary(HostStore& s) {
    std::string out;
    auto list = json::parse(s.call("ssh_hosts_list").value()).value();
    for (const auto& h : list.items) {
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

TEST(SshConfigImport, LineReaderCases) {
    struct Case {
        const char* name;
        std::string config;
        std::string hosts;  // as hosts_summary prints them
        int added;
    };
    const Case cases[] = {
        {"full block",
         "Host web\n  HostName web.example.org\n  User deploy\n  Port 443\n  IdentityFile "
         "~/.ssh/id_web\n",
         "web|web.example.org|deploy|443|key|~/.ssh/id_web|-|Imported|[\"ssh-config\"]\n", 1},
        {"no user", "Host a\n  HostName x\n", "", 0},
        {"empty identity file", "Host a\n  User u\n  IdentityFile\n", "", 0},
        {"bad ports reset to 22",
         "Host a\n User u\n Port 2200\n Port 22a\nHost b\n User u\n Port 70000\nHost c\n User u\n "
         "Port +8022\n",
         "a|a|u|22|agent|-|-|Imported|[\"ssh-config\"]\nb|b|u|22|agent|-|-|Imported|[\"ssh-"
         "config\"]\n"
         "c|c|u|8022|agent|-|-|Imported|[\"ssh-config\"]\n",
         3},
        {"keyword case and equals form",
         "HOST a\n  HOSTNAME h1\n  uSeR u\n  User=other\n  ProxyJump\tbastion:2222\n",
         "a|h1|u|22|agent|-|bastion:2222|Imported|[\"ssh-config\"]\n", 1},
        {"globals before first host", "User root\nPort 2\nHostName g\nHost a\n User u\n",
         "a|a|u|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"duplicate names", "Host a\n User one\nHost a\n User two\n",
         "a|a|one|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"comments and blanks",
         "# top\n\n  # indented\r\nHost a # trailing\r\n  User u # note\r\n\r\n",
         "a|a|u # note|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"patterns",
         "Host * ?x\n User star\nHost web build\n User u\nHost *.corp build2\n User v\nHost ?\n "
         "User q\n",
         "build2|build2|v|22|agent|-|-|Imported|[\"ssh-config\"]\nweb|web|u|22|agent|-|-|Imported|["
         "\"ssh-config\"]\n",
         2},
        {"match lines go to the open block",
         "Host a\n User u\nMatch host x\n User later\n Include other\n",
         "a|a|later|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
        {"no final newline, unicode blanks", "Host\u00a0a\u3000\n User\u2003u",
         "a|a|u|22|agent|-|-|Imported|[\"ssh-config\"]\n", 1},
    };
    for (const auto& c : cases) {
        FakeHome home;
        home.config(c.config);
        HostStore s;
        EXPECT_EQ(s.call("ssh_import_config").value(), std::to_string(c.added)) << c.name;
        EXPECT_EQ(hosts_summary(s), c.hosts) << c.name;
    }
}

TEST(SshConfigImport, TwiceAddsNothingTheSecondTime) {
    FakeHome home;
    home.config("Host a\n User u\nHost b\n User u\n");
    HostStore s;
    s.add(host_json("b"));
    EXPECT_EQ(s.call("ssh_import_config").value(), "1");
    EXPECT_EQ(s.call("ssh_import_config").value(), "0");
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts"), "2");
}

TEST(SshConfigImport, UnreadableFileFailsAndAddsNothing) {
    FakeHome home;
    HostStore s;
    EXPECT_EQ(test::err(s.call("ssh_import_config")), "No such file or directory (os error 2)");
    home.config("Host a\n User \xff\n");
    EXPECT_FALSE(s.call("ssh_import_config"));
    EXPECT_EQ(s.scalar("SELECT count(*) FROM ssh_hosts"), "0");
}

TEST(SshConfigExport, WritesEveryHostInListOrder) {
    HostStore s;
    EXPECT_EQ(s.call("ssh_export_config").value(), "\"# Exported by Ulvaro\\n\\n\"");
    s.add(host_json("plain", R"("host":"p.example","user":"me","port":2222)"));
    s.add(host_json("fav", R"("favourite":true,"identityFile":"","proxyJump":"jump")"));
    auto text = json::parse(s.call("ssh_export_config").value()).value().text;
    EXPECT_EQ(text,
              "# Exported by Ulvaro\n\n"
              "Host fav\n    HostName 127.0.0.1\n    User u\n    Port 22\n    IdentityFile \n    "
              "ProxyJump jump\n\n"
              "Host plain\n    HostName p.example\n    User me\n    Port 2222\n\n");

    // What was exported imports back as the same hosts.
    FakeHome home;
    home.config(text);
    HostStore again;
    EXPECT_EQ(again.call("ssh_import_config").value(),
              "1");  // fav: empty identity file fails validation
    EXPECT_EQ(hosts_summary(again),
              "plain|p.example|me|2222|agent|-|-|Imported|[\"ssh-config\"]\n");
}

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
