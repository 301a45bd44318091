/*
 * Tests the Windows program lookup helpers without a Windows file system, because PATH and PATHEXT
 * are passed in as optional strings and file existence is passed in as a function.
 */
#include "pty/program_search.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace ulvaro::pty;

TEST(WindowsProgramSearch, TriesEachDirectoryWithPathextInOrder) {
    // The empty entry between ";;" is skipped and a trailing backslash is not doubled. Each
    // directory yields the bare name first, then one candidate per PATHEXT entry, in PATHEXT
    // order.
    EXPECT_EQ(
        windows_program_candidates("pwsh", std::string(R"(C:\A;;C:\B\)"), std::string(".COM;.EXE")),
        (std::vector<std::string>{R"(C:\A\pwsh)", R"(C:\A\pwsh.COM)", R"(C:\A\pwsh.EXE)",
                                  R"(C:\B\pwsh)", R"(C:\B\pwsh.COM)", R"(C:\B\pwsh.EXE)"}));
    // The extension is replaced, not appended; unset PATHEXT means ".EXE".
    EXPECT_EQ(windows_program_candidates("ssh.exe", std::string(R"(C:\W)"), std::nullopt),
              (std::vector<std::string>{R"(C:\W\ssh.exe)", R"(C:\W\ssh.EXE)"}));
    // A name that already holds a directory is tried only there and is not joined with PATH.
    EXPECT_EQ(windows_program_candidates(R"(C:\Tools\x.bat)", std::string(R"(C:\W)"),
                                         std::string(".EXE")),
              (std::vector<std::string>{R"(C:\Tools\x.bat)", R"(C:\Tools\x.EXE)"}));
    // With no PATH at all there are no candidates, even for a bare name.
    EXPECT_TRUE(windows_program_candidates("x", std::nullopt, std::nullopt).empty());
}

TEST(WindowsProgramSearch, FirstExistingWinsElseTheNameAsGiven) {
    std::set<std::string> present{R"(C:\B\git.EXE)", R"(C:\C\git.EXE)"};
    auto exists = [&](const std::string& p) { return present.count(p) > 0; };
    const std::string path = R"(C:\A;C:\B;C:\C)";
    // C:\C\git.EXE exists as well, but C:\B comes earlier in PATH.
    EXPECT_EQ(windows_find_program("git", path, std::string(".COM;.EXE"), exists),
              R"(C:\B\git.EXE)");
    // When nothing exists, the name comes back unchanged.
    EXPECT_EQ(windows_find_program("nope", path, std::string(".EXE"), exists), "nope");
}
