/*
 * Tests shell-profile discovery: decoding the UTF-16 output of a WSL listing into distro names,
 * splitting a Windows-style search path, adding profiles without case-insensitive name clashes,
 * and detect_profiles driven by a ShellHost. windows_like_host supplies a Windows path splitter,
 * pwsh.exe as the file to look for, and a WSL program path that does not exist. Tests then add
 * directories, Git Bash candidates, a scripted listing or the host's own shells, and check which
 * profiles come out and in what order. The last test runs get_profiles on the actual machine.
 */
#include "config/profiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/shells.hpp"
#include "support/temp_dir.hpp"

namespace ulvaro::config {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// UTF-16LE bytes of a text given as code units.
std::string utf16le(std::u16string_view units) {
    // Each code unit is written low byte first, so u"A" becomes 0x41 then 0x00.
    std::string out;
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

std::vector<std::string> distros(const std::string& bytes) {
    // Runs three stages in order: pair the bytes into code units, convert them with replacement
    // for bad surrogates, then split the result into names.
    return parse_wsl_distros(utf16_to_utf8_lossy(decode_utf16_output(bytes)));
}

// Names are trimmed, including leading byte-order marks, and blank or white-space-only lines are
// dropped, but duplicates are kept. Input shorter than one code unit yields no names.
TEST(Profiles, WslListingDecoding) {
    using V = std::vector<std::string>;
    struct Case {
        std::string bytes;
        V expected;
    } cases[] = {
        {utf16le(u"\uFEFFUbuntu\r\nDebian\r\n"), V{"Ubuntu", "Debian"}},
        {utf16le(u"\uFEFFUbuntu\r\n  \t \r\n\r\nDebian"), V{"Ubuntu", "Debian"}},
        {utf16le(u" \uFEFF\uFEFFAlpine \r\n"), V{"Alpine"}},
        {utf16le(u"Ubuntu\n") + "U", V{"Ubuntu"}},  // odd length: last byte dropped
        {utf16le(u"A\xD800"
                 u"B\r\n"),
         V{"A\uFFFDB"}},                                  // unpaired high surrogate
        {utf16le(u"A\xDC00\r\n"), V{"A\uFFFD"}},          // lone low surrogate
        {utf16le(u"x\U0001F600\r\n"), V{"x\U0001F600"}},  // a proper pair
        {utf16le(u"Ubuntu\r\nUbuntu\r\n"), V{"Ubuntu", "Ubuntu"}},
        {"", V{}},
        {"\x01", V{}},
    };
    for (const auto& c : cases) {
        auto got = distros(c.bytes);
        std::vector<std::string> expected;
        for (const auto& s : c.expected) expected.push_back(s);
        // The raw bytes are printed on failure because the inputs are not readable text.
        EXPECT_EQ(got, expected) << testing::PrintToString(c.bytes);
    }
}

TEST(Profiles, WindowsSearchPathSplit) {
    using V = std::vector<std::string>;
    // Semicolons split entries except inside double quotes, and the quotes are removed. An empty
    // entry between two semicolons is kept, and empty input gives one empty entry rather than
    // none.
    EXPECT_EQ(split_windows_search_path(R"(C:\a;"C:\b;c";;D:\)"),
              (V{"C:\\a", "C:\\b;c", "", "D:\\"}));
    EXPECT_EQ(split_windows_search_path(R"("C:\Program Files\PowerShell\7")"),
              (V{"C:\\Program Files\\PowerShell\\7"}));
    EXPECT_EQ(split_windows_search_path(""), (V{""}));
}

TEST(Profiles, UniqueNamesIgnoreAsciiCase) {
    std::vector<Profile> list;
    // The second name differs only in ASCII case, so it is skipped. The third name is new and
    // keeps its arguments.
    push_profile_unique(list, "Git Bash", "a");
    push_profile_unique(list, "GIT BASH", "b");
    push_profile_unique(list, "Git Bash 2", "c", {"-i"});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], (Profile{"Git Bash 2", "c", {"-i"}, std::nullopt, std::nullopt}));
}

// A stand-in for wsl.exe: prints the given bytes and exits with `code`.
fs::path listing_program(const TempDir& dir, const std::string& bytes, int code) {
    std::string octal;
    // Every byte becomes a three-digit octal escape, so the script's printf reproduces it exactly,
    // including the zero bytes in UTF-16 text.
    for (unsigned char b : bytes) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", b);
        octal += buf;
    }
    auto path = dir / ("wsl-" + std::to_string(code));
    write_file(path, "#!/bin/sh\nprintf '" + octal + "'\nexit " + std::to_string(code) + "\n");
    // owner_all makes the script executable, so it can run as the listing program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

ShellHost windows_like_host(const TempDir& dir) {
    ShellHost host;
    host.split_path = [](std::string_view v) {
        std::vector<fs::path> out;
        for (auto& s : split_windows_search_path(v)) out.emplace_back(s);
        return out;
    };
    host.pwsh_file_names = {"pwsh.exe"};
    host.wsl_program = (dir / "no-such-wsl").string();
    return host;
}

// With no PowerShell 7, Git Bash, WSL listing or own shells, only the two built-in Windows
// profiles remain, in this order.
TEST(Profiles, NothingInstalledGivesTwoProfiles) {
    TempDir dir;
    auto host = windows_like_host(dir);
    auto list = detect_profiles(host);
    EXPECT_EQ(
        write_profiles_json(list),
        R"([{"name":"Windows PowerShell","command":"powershell.exe","args":[],"colorScheme":null,"blocksEnabled":null},)"
        R"({"name":"Command Prompt","command":"cmd.exe","args":[],"colorScheme":null,"blocksEnabled":null}])");
}

// The middle path entry is quoted. The folder named pwsh.exe in p1 is passed over, so the file in
// p3 yields PowerShell 7, listed first. Of the Git Bash candidates, the missing one is skipped and
// only the first existing one is used. Ubuntu is listed twice, with a blank line between, which
// gives two identical WSL profiles and six profiles in all.
TEST(Profiles, FullDetection) {
    TempDir dir;
    for (const char* d : {"p1", "p2", "p3"}) fs::create_directories(dir / d);
    fs::create_directories(dir / "p1" / "pwsh.exe");  // a folder does not count
    write_file(dir / "p3" / "pwsh.exe", "");
    write_file(dir / "git1" / "bash.exe", "");
    write_file(dir / "git2" / "bash.exe", "");

    auto host = windows_like_host(dir);
    host.path_env =
        (dir / "p1").string() + ";\"" + (dir / "p2").string() + "\";" + (dir / "p3").string();
    host.git_bash_paths = {dir / "missing" / "bash.exe", dir / "git1" / "bash.exe",
                           dir / "git2" / "bash.exe"};
    host.wsl_program =
        listing_program(dir, utf16le(u"\uFEFFUbuntu\r\n \r\nUbuntu\r\n"), 0).string();
    auto list = detect_profiles(host);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0], (Profile{"PowerShell 7", "pwsh.exe", {}, std::nullopt, std::nullopt}));
    EXPECT_EQ(list[1].command, "powershell.exe");
    EXPECT_EQ(list[2].command, "cmd.exe");
    EXPECT_EQ(list[3], (Profile{"Git Bash",
                                (dir / "git1" / "bash.exe").string(),
                                {"-i", "-l"},
                                std::nullopt,
                                std::nullopt}));
    EXPECT_EQ(list[4],
              (Profile{"WSL: Ubuntu", "wsl.exe", {"-d", "Ubuntu"}, std::nullopt, std::nullopt}));
    EXPECT_EQ(list[5], list[4]);

    // With a nonzero exit code, the listing is discarded.
    host.wsl_program = listing_program(dir, utf16le(u"Ubuntu\r\n"), 1).string();
    EXPECT_EQ(detect_profiles(host).size(), 4u) << "a failed listing adds nothing";
}

TEST(Profiles, OwnShellsReplaceTheWindowsOnes) {
    TempDir dir;
    auto host = windows_like_host(dir);
    // Once own_shells is set, the Windows profiles are left out, and the second bash is dropped
    // because its name repeats an earlier one.
    host.own_shells = {{"zsh", "/usr/bin/zsh"}, {"bash", "/bin/bash"}, {"bash", "/usr/bin/bash"},
                       {"dash", "/bin/dash"}};
    auto list = detect_profiles(host);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& p : list) got.emplace_back(p.name, p.command);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"zsh", "/usr/bin/zsh"}, {"bash", "/bin/bash"}, {"dash", "/bin/dash"}}));
}

TEST(Profiles, ThisMachineListsTheLoginShellFirst) {
    // The listed shells of this system, named by program; no Windows shells.
    auto list = get_profiles();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].command, platform::login_shell().string());
    EXPECT_EQ(list[0].name, platform::login_shell().filename().string());
    for (const auto& p : list) {
        EXPECT_NE(p.command, "powershell.exe");
        EXPECT_NE(p.command, "cmd.exe");
        EXPECT_TRUE(p.args.empty());
        EXPECT_EQ(p.name, fs::path(p.command).filename().string());
    }
}

}  // namespace
}  // namespace ulvaro::config
