/*
 * Tests the SFTP helpers in two layers. The first layer feeds fixed strings to the pure text
 * functions: path checking, quoting, client argument building, and parsing of `ls -la` listings
 * into entries. The second layer, the SftpLive fixture, drives the real client against a shared
 * test sshd through both the direct ssh:: functions and the HostStore command interface. Before
 * each test the fixture builds a remote folder with awkward names (spaces, quotes, a trailing
 * backslash, a symlink) and accepts the server's host key. Its TearDown then requires the data
 * folder to hold only known_hosts, so every operation must remove its batch file.
 */
#include "ssh/sftp.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common.hpp"
#include "json/write.hpp"

namespace {

using namespace ulvaro;
using test::host_json;
using test::HostStore;

// Renders each entry as name|path|d-or-dash on its own line, so a test compares a whole parsed
// listing, order included, in one EXPECT_EQ; details are left out.
std::string entries(const std::vector<ssh::SftpEntry>& list) {
    std::string out;
    for (const auto& e : list)
        out += e.name + "|" + e.path + "|" + (e.is_directory ? "d" : "-") + "\n";
    return out;
}

TEST(SftpText, PathCheckAndQuoting) {
    // Line feed, carriage return and an embedded NUL are each refused; the NUL case needs the
    // explicit length 3, since a plain C string literal would end at the NUL.
    EXPECT_EQ(test::err(ssh::check_sftp_path("a\nb")),
              "SFTP paths cannot contain control characters");
    EXPECT_EQ(test::err(ssh::check_sftp_path("a\rb")),
              "SFTP paths cannot contain control characters");
    EXPECT_EQ(test::err(ssh::check_sftp_path(std::string("a\0b", 3))),
              "SFTP paths cannot contain control characters");
    // A tab, though a control character, passes this check.
    EXPECT_TRUE(ssh::check_sftp_path("a\tb"));
    const std::pair<std::string, std::string> quoted[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Users\\me", "\"C:\\\\Users\\\\me\""},
        {"trailing\\", "\"trailing\\\\\""},
        {"\\\" ; rm x", "\"\\\\\\\" ; rm x\""},
    };
    for (const auto& [in, out] : quoted) EXPECT_EQ(ssh::quote_sftp_path(in), out) << in;
}

TEST(SftpText, ClientArguments) {
    ssh::SshHost h;
    h.host = "example.org";
    h.user = "me";
    h.port = 22;
    // A host that never answers, or goes silent, ends the client.
    const std::vector<std::string> bounded = {
        "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=10", "-o", "ServerAliveCountMax=3"};
    // Builds the expected vector as the given leading options, then the fixed time-limit options,
    // then the tail, which is the order sftp_args emits.
    auto with_limits = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), bounded.begin(), bounded.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> known = {"-o", "UserKnownHostsFile=k"};
    // Expected order: the batch file through -b, the port through -P, strict host key checking,
    // then the passed known-hosts option. The user@host destination follows --, so it can never be
    // read as an option.
    const std::vector<std::string> strict = {"-b", "/d/b.tmp",
                                             "-P", "22",
                                             "-o", "StrictHostKeyChecking=yes",
                                             "-o", "UserKnownHostsFile=k"};
    // With nothing else set, only -- and user@host follow the limits.
    EXPECT_EQ(ssh::sftp_args(h, "/d/b.tmp", known), with_limits(strict, {"--", "me@example.org"}));
    // Once identity_file is assigned, even an empty one, -i is emitted with it, and the jump host
    // becomes a ProxyJump option; both go after the limits and before --.
    h.identity_file = "";
    h.proxy_jump = "bastion";
    EXPECT_EQ(ssh::sftp_args(h, "/d/b.tmp", known),
              with_limits(strict, {"-i", "", "-o", "ProxyJump=bastion", "--", "me@example.org"}));
}

// Recorded from OpenSSH 9.2 sftp, "ls -la" of each requested path.
TEST(SftpText, ListingParserOnRealOutput) {
    // The echoed command line, the . and .. lines and the socket are all left out of the result.
    // The symlink is kept as a non-directory, since only a d type marks a folder, and the \r of
    // the CRLF line does not reach the name.
    const char* absolute =
        "sftp> ls -la \"/srv/app\"\n"
        "-rw-r--r--    ? root     root            0 Dec 15 08:02 /srv/app/-x\n"
        "drwxr-xr-x    ? root     root         4096 Dec 15 08:02 /srv/app/.\n"
        "drwxr-xr-x    ? root     root         4096 Dec 15 08:02 /srv/app/..\n"
        "-rw-r--r--    ? root     root            3 Dec 15 08:02 /srv/app/a b.txt\r\n"
        "lrwxrwxrwx    ? root     root            7 May 20  2025 /srv/app/lnk\n"
        "drwxr-xr-x    ? root     root         4096 Dec 15 08:02 /srv/app/sub dir\n"
        "srwxr-xr-x    ? root     root            0 Dec 15 08:02 /srv/app/sock\n";
    const std::string want =
        "-x|/srv/app/-x|-\na b.txt|/srv/app/a b.txt|-\nlnk|/srv/app/lnk|-\nsub dir|/srv/app/sub "
        "dir|d\n";
    EXPECT_EQ(entries(ssh::parse_sftp_listing("/srv/app", absolute)), want);
    // A trailing slash on the requested path gives the same names and paths, with no doubled
    // slash.
    std::string slash = absolute;
    EXPECT_EQ(entries(ssh::parse_sftp_listing("/srv/app/", slash)), want);

    // When the path is ., the server prints ./name; the name loses the ./ but the path keeps it.
    const char* relative =
        "drwxr-xr-x    ? root     root         4096 Dec 15 08:02 ./.\n"
        "drwxrwxrwt    ? root     root         4096 Dec 15 08:02 ./..\n"
        "-rw-r--r--    ? root     root           89 Dec 15 08:02 ./.bashrc\n"
        "drwxr-xr-x    ? root     root         4096 Dec 15 08:02 ./d\n";
    EXPECT_EQ(entries(ssh::parse_sftp_listing(".", relative)), ".bashrc|./.bashrc|-\nd|./d|d\n");

    // For an empty path the lines carry bare names, and each path equals its name.
    const char* home =
        "drwx------    ? root     root         4096 Dec 15 07:31 .\n"
        "drwxr-xr-x    ? root     root         4096 Dec 15 08:02 ..\n"
        "-rw-r--r--    ? root     root          775 Sep 22 04:37 .bashrc\n";
    EXPECT_EQ(entries(ssh::parse_sftp_listing("", home)), ".bashrc|.bashrc|-\n");

    // At the root the lines read /name: /. is dropped, the symlink /bin is a non-directory, and
    // /boot is a folder.
    const char* root =
        "drwxr-xr-x    ? root     root         4096 Dec 15 08:02 /.\n"
        "lrwxrwxrwx    ? root     root            7 May 20  2025 /bin\n"
        "drwxr-xr-x    ? root     root         4096 May  9  2025 /boot\n";
    EXPECT_EQ(entries(ssh::parse_sftp_listing("/", root)), "bin|/bin|-\nboot|/boot|d\n");

    // A file listed by its own path.
    const char* single = "-rw-r--r--    ? root     root            0 Dec 15 08:02 d/-x\n";
    // Listing a file by its own path returns that one entry with the requested path, even though
    // its name starts with a dash.
    EXPECT_EQ(entries(ssh::parse_sftp_listing("d/-x", single)), "-x|d/-x|-\n");

    // Leading, doubled and trailing blanks survive in the name, so it is neither split on nor
    // trimmed of whitespace; details keep the whole raw line.
    auto e = ssh::parse_sftp_entry(
        "/srv", "-rw-r--r--    ? root     root            3 Dec 15 08:02 /srv/  two  blanks ");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "  two  blanks ");
    EXPECT_EQ(e->details,
              "-rw-r--r--    ? root     root            3 Dec 15 08:02 /srv/  two  blanks ");
    // The JSON writer uses the key isDirectory and includes details.
    EXPECT_EQ(
        ssh::write_sftp_entries({*e}),
        R"([{"name":"  two  blanks ","path":"/srv/  two  blanks ","isDirectory":false,"details":"-rw-r--r--    ? root     root            3 Dec 15 08:02 /srv/  two  blanks "}])");
}

// Recorded from OpenSSH 9.2 sftp: names holding a line break, ESC, DEL, a tab.
TEST(SftpText, ListingLinesThatAreNoOneEntryAreDropped) {
    // Only ok, two, forged too and the non-ASCII name survive. Dropped are the prompt echoes, .,
    // the names printed with backslash escapes, the name with a tab, nl whose name runs into the
    // next line, the single-spaced forged line, and last, which a stray line follows. The tab
    // drops the entry here even though check_sftp_path accepts a tab.
    const char* listing =
        "sftp> ls -la -- \"/d\"\n"
        "drwxr-xr-x    ? root     root         4096 Dec 16 06:36 /d/.\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/del\\177x\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/esc\\033[31mred\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/nl\n"
        "-rw-r--r-- 1 root root 0 Jan 1 00:00 forged\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/ok\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/tab\there\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/two\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/forged too\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/\u00fcn\u00ef\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/last\n"
        "tail of last\n"
        "sftp> quit\n";
    EXPECT_EQ(
        entries(ssh::parse_sftp_listing("/d", listing)),
        "ok|/d/ok|-\ntwo|/d/two|-\nforged too|/d/forged too|-\n\u00fcn\u00ef|/d/\u00fcn\u00ef|-\n");
    // A name that runs on into a line that mimics an entry of this folder,
    // or an echo of the prompt.
    const char* mimic =
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/a\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/b\n"
        "sftp> x\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/c\n"
        "\n"
        "-rw-r--r--    ? root     root            0 Dec 16 06:36 /d/d\n";
    // b, ahead of the prompt echo, and c, ahead of the empty line, are dropped; d, at the end, is
    // kept.
    EXPECT_EQ(entries(ssh::parse_sftp_listing("/d", mimic)), "a|/d/a|-\nd|/d/d|-\n");
    // Server-made lines without the path are entries as they stand.
    const char* plain =
        "-rw-r--r--    1 root     root            0 Dec 16 06:36 p\n"
        "-rw-r--r--    1 root     root            0 Dec 16 06:36 q\x01\n";
    // These lines hold bare names with a link count of 1, and the parser joins each name to /d; q
    // is dropped for its \x01 byte.
    EXPECT_EQ(entries(ssh::parse_sftp_listing("/d", plain)), "p|/d/p|-\n");
}

// The control-character check runs before any lookup, so id 999, which names no host, still gets
// the path error.
TEST(SftpCommands, PathCheckComesBeforeTheHostLookup) {
    HostStore s;
    EXPECT_EQ(test::err(s.call("sftp_list", R"({"id":999,"path":"a\nb"})")),
              "SFTP paths cannot contain control characters");
    EXPECT_EQ(test::err(s.call("sftp_rename", R"({"id":999,"from":"a","to":"b\r"})")),
              "SFTP paths cannot contain control characters");
    // Once the path passes, here with a tab, the missing host is what is reported.
    EXPECT_EQ(test::err(s.call("sftp_list", R"({"id":999,"path":"a\tb"})")), "SSH host not found");
    // Refused when saved since; stored before that.
    auto id = s.add(host_json("dash"));
    // Writing straight to ssh_hosts skips anything add validates, so the refusal below comes from
    // the check made when the host is used.
    s.scalar("UPDATE ssh_hosts SET user='-oProxyCommand=x' WHERE name='dash'");
    EXPECT_EQ(test::err(s.call("sftp_list", "{\"id\":" + std::to_string(id) + R"(,"path":"/"})")),
              "SSH host, user, identity file and jump host must not begin with \"-\"");
}

// Each test gets a fresh HostStore and temporary work folder but shares one sshd on this machine,
// so remote paths are local paths and results can be read back directly.
class SftpLive : public ::testing::Test {
protected:
    // The clients on PATH are set up first, then the host is saved with the sshd's own port and
    // user; lnk is a relative symlink to a b.txt.
    void SetUp() override {
        auto& sshd = test::shared_sshd();
        sshd.use_clients_on_path();
        id = store.add(host_json("live", "\"port\":" + std::to_string(sshd.port()) +
                                             ",\"user\":\"" + sshd.user() + "\""));
        remote = work / "remote dir";
        std::filesystem::create_directories(remote / "sub dir");
        test::write_file(remote / "a b.txt", "ab");
        test::write_file(remote / "q\"q", "quote");
        test::write_file(remote / "end\\", "backslash");
        std::filesystem::create_symlink("a b.txt", remote / "lnk");
        // sftp knows the host from the key accepted in the app.
        store.accept_host_key("127.0.0.1", sshd.port());
    }
    void TearDown() override {
        // No batch file is ever left behind.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(app_dir()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"known_hosts"});
    }
    // The commands' data folder, app_data_dir().
    std::filesystem::path app_dir() const { return store.data_dir(); }
    // Sorted, so comparisons do not depend on directory iteration order.
    std::vector<std::string> remote_names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(remote))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Calls sftp_list directly, bypassing the command layer, with the fixture's database and data
    // folder.
    Result<std::vector<ssh::SftpEntry>> list(const std::string& path) {
        return ssh::sftp_list(id, path, *store.db, app_dir());
    }

    HostStore store;
    test::TempDir work;
    std::filesystem::path remote;
    std::int64_t id = 0;
};

TEST_F(SftpLive, ListsAbsoluteAndRelativePaths) {
    // Entries come back in name order, with lnk as a non-directory and the quote and backslash
    // names intact.
    auto abs = list(remote.string());
    ASSERT_TRUE(abs) << abs.error();
    const std::string r = remote.string();
    EXPECT_EQ(entries(*abs), "a b.txt|" + r + "/a b.txt|-\nend\\|" + r + "/end\\|-\nlnk|" + r +
                                 "/lnk|-\nq\"q|" + r + "/q\"q|-\nsub dir|" + r + "/sub dir|d\n");
    // Relative paths start in the login's home folder.
    auto home = std::filesystem::path(getpwuid(getuid())->pw_dir);
    // The relative path is made from the real home folder and ends in a slash; result paths keep
    // exactly that prefix, as at(0) shows.
    auto rel = std::filesystem::relative(remote, home).string() + "/";
    auto relative = list(rel);
    ASSERT_TRUE(relative) << relative.error();
    // The five entries are a b.txt, end\, lnk, q"q and sub dir.
    ASSERT_EQ(relative->size(), 5u);
    EXPECT_EQ(relative->at(0).path, rel + "a b.txt");
    EXPECT_EQ(relative->at(4).name, "sub dir");
    EXPECT_TRUE(relative->at(4).is_directory);
}

TEST_F(SftpLive, NamesWithControlCharactersNeverForgeEntries) {
    auto odd = remote / "odd";
    std::filesystem::create_directories(odd);
    // One name holds a line break followed by text shaped like an entry. With the CR, ESC, DEL and
    // tab names as well, only plain and the non-ASCII name may come back, so no forged entry
    // appears.
    for (const char* name : {"nl\n-rw-r--r-- 1 root root 0 Jan 1 00:00 forged", "esc\x1b[31mred",
                             "tab\there", "del\x7fx", "cr\rx", "plain", "\u00fcn\u00ef"})
        test::write_file(odd / name, "x");
    auto r = list(odd.string());
    ASSERT_TRUE(r) << r.error();
    const std::string o = odd.string();
    EXPECT_EQ(entries(*r), "plain|" + o + "/plain|-\n\u00fcn\u00ef|" + o + "/\u00fcn\u00ef|-\n");
}

TEST_F(SftpLive, UploadDownloadRenameDeleteRoundTrips) {
    // Every step uses names that need quoting in a batch: a leading dash, a trailing backslash,
    // double quotes and spaces. Reading the contents back locally shows each transfer really
    // happened.
    auto local = work / "local \"up\".txt";
    test::write_file(local, "uploaded");
    ASSERT_TRUE(ssh::sftp_upload_file(id, local.string(), (remote / "-up\\").string(), *store.db,
                                      app_dir()));
    EXPECT_EQ(test::read_file(remote / "-up\\"), "uploaded");

    auto down = work / "down\\";
    auto d = ssh::sftp_download_file(id, (remote / "q\"q").string(), down.string(), *store.db,
                                     app_dir());
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(test::read_file(down), "quote");

    ASSERT_TRUE(ssh::sftp_rename_remote(id, (remote / "a b.txt").string(),
                                        (remote / "-renamed b").string(), *store.db, app_dir()));
    EXPECT_TRUE(std::filesystem::exists(remote / "-renamed b"));
    EXPECT_FALSE(std::filesystem::exists(remote / "a b.txt"));

    // The bool picks file or folder removal; sub dir was created empty in SetUp, so removing it as
    // a folder succeeds.
    ASSERT_TRUE(
        ssh::sftp_delete_remote(id, (remote / "end\\").string(), false, *store.db, app_dir()));
    ASSERT_TRUE(
        ssh::sftp_delete_remote(id, (remote / "sub dir").string(), true, *store.db, app_dir()));
    EXPECT_FALSE(std::filesystem::exists(remote / "end\\"));
    EXPECT_FALSE(std::filesystem::exists(remote / "sub dir"));
}

TEST_F(SftpLive, RenameAndDownloadNeverReplaceAFile) {
    test::write_file(remote / "draft.txt", "draft");
    test::write_file(remote / "important.txt", "important");
    // Renaming onto an existing file fails with an error naming the target, and both files keep
    // their contents.
    auto r = store.call("sftp_rename", "{\"id\":" + std::to_string(id) + ",\"from\":\"" +
                                           (remote / "draft.txt").string() + "\",\"to\":\"" +
                                           (remote / "important.txt").string() + "\"}");
    ASSERT_FALSE(r) << "renamed onto an existing file";
    EXPECT_NE(r.error().find("important.txt"), std::string::npos) << r.error();
    EXPECT_EQ(test::read_file(remote / "important.txt"), "important");
    EXPECT_EQ(test::read_file(remote / "draft.txt"), "draft");
    // Onto an existing folder as well.
    EXPECT_FALSE(ssh::sftp_rename_remote(id, (remote / "draft.txt").string(),
                                         (remote / "sub dir").string(), *store.db, app_dir()));
    EXPECT_EQ(test::read_file(remote / "draft.txt"), "draft");

    auto local = work / "kept.txt";
    test::write_file(local, "local");
    std::filesystem::create_symlink(work / "nowhere", work / "dangling");
    // An existing file, an existing folder and a dangling symlink are each refused; the dangling
    // link counts as taken even though its target is missing.
    for (const auto& target : {local, work.path(), work / "dangling"}) {
        auto d = store.call("sftp_download", "{\"id\":" + std::to_string(id) + ",\"remote\":\"" +
                                                 (remote / "draft.txt").string() +
                                                 "\",\"local\":\"" + target.string() + "\"}");
        EXPECT_EQ(test::err(d), "local file \"" + target.string() + "\" already exists");
    }
    EXPECT_EQ(test::read_file(local), "local");
    // Nothing named after the remote file lands inside work either, so a folder target is not
    // downloaded into.
    EXPECT_FALSE(std::filesystem::exists(work / "draft.txt"));
    // An empty local path is refused with its own message.
    EXPECT_EQ(test::err(ssh::sftp_download_file(id, (remote / "draft.txt").string(), "", *store.db,
                                                app_dir())),
              "local file path is required");
}

TEST_F(SftpLive, UploadNeverReplacesAFile) {
    auto local = work / "new.txt";
    test::write_file(local, "new bytes");
    test::write_file(remote / "a.txt", "old bytes");
    const auto before = remote_names();
    const std::string a = (remote / "a.txt").string();
    // Sends sftp_upload with JSON-quoted paths; test::err turns the result into a string, which
    // reads ok: null on success.
    auto up = [&](const std::string& to) {
        return store.call("sftp_upload", "{\"id\":" + std::to_string(id) +
                                             ",\"local\":" + json::quote(local.string()) +
                                             ",\"remote\":" + json::quote(to) + "}");
    };
    EXPECT_EQ(test::err(up(a)), "remote file \"" + a + "\" already exists");
    EXPECT_EQ(test::read_file(remote / "a.txt"), "old bytes");
    // A folder is in the way as well; nothing is left beside either.
    const std::string dir = (remote / "sub dir").string();
    EXPECT_EQ(test::err(up(dir)), "remote file \"" + dir + "\" already exists");
    // An unchanged name list shows that no temporary file was left beside the target.
    EXPECT_EQ(remote_names(), before);
    EXPECT_TRUE(std::filesystem::is_empty(remote / "sub dir"));

    ASSERT_EQ(test::err(up((remote / "b.txt").string())), "ok: null");
    EXPECT_EQ(test::read_file(remote / "b.txt"), "new bytes");
    // A folder with a trailing slash takes the file under its own name.
    ASSERT_EQ(test::err(up(dir + "/")), "ok: null");
    EXPECT_EQ(test::read_file(remote / "sub dir" / "new.txt"), "new bytes");
    // A local file that does not read fails with the client's text, and
    // leaves nothing behind either.
    auto missing = store.call("sftp_upload", "{\"id\":" + std::to_string(id) +
                                                 ",\"local\":\"/no/such/file\",\"remote\":" +
                                                 json::quote((remote / "c.txt").string()) + "}");
    EXPECT_NE(test::err(missing).find("/no/such/file"), std::string::npos) << test::err(missing);
    // Only b.txt was added to the folder, since new.txt went into sub dir and c.txt never
    // appeared.
    auto after = before;
    after.push_back("b.txt");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(remote_names(), after);
}

TEST_F(SftpLive, AFileThatTurnsUpAtTheTargetDuringADownloadIsKept) {
    // 8u << 20 is 8,388,608 bytes, enough that the transfer is still under way when the watcher,
    // polling every millisecond, sees its folder.
    test::write_file(remote / "big.bin", std::string(8u << 20, 'r'));
    auto target = work / "big.bin";
    // As soon as the transfer's private folder appears, something else takes the name.
    std::atomic<bool> planted = false;
    // The watcher looks in work for a name starting .big.bin., the transfer's private folder
    // beside the target, and then writes the target itself; the download must then refuse to put
    // its data over it.
    std::jthread other([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(work.path(), ec))
                if (e.path().filename().string().starts_with(".big.bin.")) {
                    test::write_file(target, "planted");
                    planted = true;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto d = ssh::sftp_download_file(id, (remote / "big.bin").string(), target.string(), *store.db,
                                     app_dir());
    // Stopping and joining before the asserts ends the watcher even if the folder never appeared.
    other.request_stop();
    other.join();
    ASSERT_TRUE(planted) << "the transfer's folder never appeared beside the target";
    EXPECT_EQ(test::err(d), "local file \"" + target.string() + "\" already exists");
    EXPECT_EQ(test::read_file(target), "planted");

    // A download that lands leaves nothing else beside its file.
    auto fresh = work / "fresh.bin";
    auto ok = ssh::sftp_download_file(id, (remote / "big.bin").string(), fresh.string(), *store.db,
                                      app_dir());
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(std::filesystem::file_size(fresh), 8u << 20);
    // Only the two targets and the remote folder remain, so both runs removed their private
    // .big.bin. folders.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "fresh.bin", "remote dir"}));
}

TEST_F(SftpLive, FailingCommandGivesTheClientsErrorText) {
    // Deleting a missing path fails with the client's own message, which names the path and has no
    // trailing newline.
    auto r =
        store.call("sftp_delete", "{\"id\":" + std::to_string(id) + ",\"path\":\"" +
                                      (remote / "missing").string() + "\",\"directory\":false}");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("missing"), std::string::npos) << r.error();
    EXPECT_FALSE(r.error().ends_with("\n")) << r.error();
}

}  // namespace
