// Links planted in the data folder where the app writes, each pointing at a
// file outside: every write stays inside the folder, the link's target keeps
// its bytes, and the app's own files stay plain files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/config_file.hpp"
#include "config/model.hpp"
#include "config/themes.hpp"
#include "logging/log_file.hpp"
#include "mcp/servers.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "session/session.hpp"
#include "shell_integration/shell_integration.hpp"
#include "ssh/host_keys.hpp"
#include "ssh/sftp.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"
#include "support/themes.hpp"

namespace {

using namespace ulvaro;
namespace fs = std::filesystem;

// The pid is part of the temporary names used by the sftp batch and the host-key probe, so links
// are planted at the exact names those writes will pick.
const std::string kPid = std::to_string(platform::current_pid());

// Builds a one-tab snapshot whose tab id is the argument, so two saves write different layouts and
// the second finds an earlier file to back up.
session::SessionSnapshot layout(const std::string& tab) {
    auto s = session::parse_snapshot(R"({"version":1,"tabs":[{"id":")" + tab +
                                     R"(","title":"t","rootPane":{"kind":"leaf","id":"p"},)"
                                     R"("activePaneId":"p"}]})");
    EXPECT_TRUE(s) << s.error();
    return *s;
}

// Keeps only the rwx bits for owner, group and others, so set-id and sticky bits never affect a
// comparison.
fs::perms mode_of(const fs::path& p) {
    return fs::status(p).permissions() & fs::perms::all;
}

TEST(PlantedLinks, NoWriteGoesThroughALink) {
    // links are planted before write runs; own, when not empty, is the file that must come out as
    // a plain 0600 file.
    struct Case {
        const char* name;
        // Relative to the data folder: where the links are planted.
        std::vector<std::string> links;
        std::function<void(const fs::path& data)> write;
        // The app's own file that must end up a plain file.
        std::string own;
    };
    // One server serves every case; only host_key_probe connects to it.
    test::Sshd sshd;
    const Case cases[] = {
        {"config",
         {"config.json.tmp", "config.json.bak", "config.json.bak.tmp"},
         [](const fs::path& data) {
             ASSERT_TRUE(config::save_config(data / "config.json", config::default_app_config()));
             auto c = config::default_app_config();
             c.fontSize = 20;
             ASSERT_TRUE(config::save_config(data / "config.json", c));
         },
         "config.json.bak"},
        {"session",
         {"session.json.tmp", "session.json.bak", "session.json.bak.tmp"},
         [](const fs::path& data) {
             ASSERT_TRUE(session::save_session_to(data / "session.json", layout("one")));
             ASSERT_TRUE(session::save_session_to(data / "session.json", layout("two")));
         },
         "session.json.bak"},
        {"mcp_list",
         {"mcp-servers.json.tmp"},
         [](const fs::path&) {
             // The data argument is unused: the server list is written under the XDG_DATA_HOME the
             // loop sets.
             ASSERT_TRUE(
                 mcp::save_server({"a", "a", "stdio", "/bin/true", {}, std::nullopt, true}));
         },
         "mcp-servers.json"},
        {"theme",
         {"themes/mine.toml.tmp", "themes/dark.toml.tmp"},
         [](const fs::path& data) {
             ASSERT_TRUE(config::theme_save(data / "themes", "mine", test::plain_theme("#111111")));
         },
         "themes/mine.toml"},
        {"shell_integration",
         {"shell-integration/ulvo.bash.tmp"},
         [](const fs::path& data) {
             ASSERT_TRUE(shell_integration::install_into(data / "shell-integration", "bash"));
         },
         "shell-integration/ulvo.bash"},
        {"sftp_batch",
         {"sftp-batch-" + kPid + ".tmp"},
         [](const fs::path& data) {
             ssh::SshHost h;
             h.host = "127.0.0.1";
             h.user = "me";
             // No one listens on a fresh free port, so the connection is refused, but only after
             // the batch file is written.
             h.port = static_cast<std::uint16_t>(test::free_local_port());
             // Refused at once; the batch file is written before that.
             EXPECT_FALSE(ssh::run_sftp_batch(h, "ls", data, std::chrono::seconds(30)));
         },
         ""},
        {"host_key_probe",
         {"host-key-" + kPid + ".tmp", "host-key-" + kPid + "-1.tmp",
          "host-key-" + kPid + "-2.tmp"},
         [&sshd](const fs::path& data) {
             // Probing the live server drives the host-key temporaries through every name planted
             // for this case.
             auto fp =
                 ssh::probe_fingerprint("127.0.0.1", static_cast<std::uint16_t>(sshd.port()), data);
             EXPECT_TRUE(fp) << fp.error();
         },
         ""},
    };
    // Each case gets a fresh home and outside folder, with XDG_DATA_HOME pointed at the new home
    // before any write.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home, outside;
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        const fs::path data = home / "Ulvaro";
        const fs::path victim = outside / "victim";
        test::write_file(victim, "victim");
        // Each link's parent folders are made first, and every link points at the same victim
        // file.
        for (const auto& link : c.links) {
            fs::create_directories((data / link).parent_path());
            fs::create_symlink(victim, data / link);
        }
        c.write(data);
        EXPECT_EQ(test::read_file(victim), "victim");
        // outside must still hold the victim alone: no write may create a file beside a link's
        // target.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()),
                  1)
            << "nothing may be written beside the link's target";
        if (!c.own.empty()) {
            // symlink_status is used so a link left at the app's own path fails here instead of
            // being followed to its target.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / c.own)));
            EXPECT_EQ(mode_of(data / c.own), fs::perms::owner_read | fs::perms::owner_write);
        }
        // Planted links are skipped, since they keep their .tmp names; any other .tmp is a
        // temporary the write left behind.
        for (const auto& e : fs::recursive_directory_iterator(data)) {
            if (fs::is_symlink(e.symlink_status())) continue;
            EXPECT_NE(e.path().extension(), ".tmp") << e.path() << " was left behind";
        }
    }
    // XDG_DATA_HOME is cleared so tests that run later in the process do not see the last case's
    // home.
    unsetenv("XDG_DATA_HOME");
}

// Opening a log whose path is a link fails, and the link's target keeps its bytes.
TEST(PlantedLinks, TheLogFileIsNeverALink) {
    test::TempDir data, outside;
    test::write_file(outside / "victim", "victim");
    fs::create_directories(data / "logs");
    fs::create_symlink(outside / "victim", data / "logs" / "ulvo.log");
    EXPECT_FALSE(logging::LogFile::open(data / "logs" / "ulvo.log"));
    EXPECT_EQ(test::read_file(outside / "victim"), "victim");
}

// The data folder and every subfolder the helpers create are owner-only (0700); the data folder is
// created by whichever helper runs first.
TEST(DataFolder, SubFoldersArePrivate) {
    const auto private_dir = fs::perms::owner_all;
    test::TempDir home;
    const fs::path data = home / "Ulvaro";
    ASSERT_TRUE(config::ensure_builtin_themes(data / "themes"));
    ASSERT_TRUE(shell_integration::install_into(data / "shell-integration", "zsh"));
    ASSERT_TRUE(logging::LogFile::open(data / "logs" / "ulvo.log"));
    for (const char* dir : {"", "themes", "shell-integration", "logs"})
        EXPECT_EQ(mode_of(data / dir), private_dir) << dir;
}

}  // namespace
