/*
 * Checks the frontend assets built into the program against the files in the build's frontend-dist
 * directory. Entries are sorted by path, each decodes back to its built file and is stored in
 * fewer bytes, and find matches paths exactly. One hash is kept per script in table order, plus
 * one for the entry page's inline script. The entry page, with the scripts it loads on demand,
 * references every other file except the early-questions list.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include "json/parse.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace ulvaro::shell;

namespace {

const fs::path kPageDir = fs::path(ULVARO_BINARY_DIR) / "frontend-dist";

std::vector<std::string> built_files() {
    std::vector<std::string> paths;
    // Paths are made relative and given a leading slash to match entry paths; sorting reproduces
    // the table order, since entries are compared index by index.
    for (const auto& e : fs::recursive_directory_iterator(kPageDir))
        if (e.is_regular_file()) paths.push_back("/" + fs::relative(e.path(), kPageDir).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

TEST(Assets, DecodedEntriesEqualTheBuiltFiles) {
    const Assets assets = embedded_assets();
    const auto files = built_files();
    // Checked first so the index loop stays within both lists.
    ASSERT_EQ(assets.entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const AssetEntry& e = assets.entries[i];
        EXPECT_EQ(e.path, files[i]);
        auto decoded = decode(e);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, ulvaro::test::read_file(kPageDir / files[i].substr(1))) << e.path;
        // Every entry is stored in fewer bytes than it decodes to.
        EXPECT_LT(e.stored.size(), decoded->size()) << e.path;
        // find returns the address of the table entry itself.
        EXPECT_EQ(assets.find(e.path), &e);
    }
}

// script_hashes holds one hash per .js entry, in the order the table lists them.
TEST(Assets, ScriptHashesFollowTheScriptsInPathOrder) {
    const Assets assets = embedded_assets();
    std::vector<std::string> expected;
    for (const AssetEntry& e : assets.entries)
        if (e.path.ends_with(".js")) expected.push_back(script_hash(*decode(e)));
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(assets.script_hashes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(assets.script_hashes[i], expected[i]);
        // 53 = 8 for the quote and sha256- prefix, plus 44 Base64 characters for the 32-byte
        // digest, plus the closing quote; 32 bytes leave two over, hence the single = before it.
        EXPECT_EQ(assets.script_hashes[i].size(), 53u);
        EXPECT_TRUE(assets.script_hashes[i].starts_with("'sha256-"));
        EXPECT_TRUE(assets.script_hashes[i].ends_with("='"));
    }
}

TEST(Assets, KnownDigest) {
    // SHA-256 of "abc", from FIPS 180-2.
    EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(Assets, LookupIsExact) {
    const Assets assets = embedded_assets();
    ASSERT_NE(assets.find("/index.html"), nullptr);
    // Near misses all fail: no index fallback for /, no case folding, trimming, slash collapsing
    // or prefix matching.
    for (const char* path : {"/", "", "index.html", "/INDEX.HTML", "/index.html ", "/index.htm",
                             "/index.html/", "//index.html", "/assets/", "/nope.js"})
        EXPECT_EQ(assets.find(path), nullptr) << path;
}

TEST(Assets, EntryPageReferencesOnlyTableEntries) {
    const Assets assets = embedded_assets();
    const std::string page = *decode(*assets.find("/index.html"));
    EXPECT_NE(page.find("<title>Ulvaro</title>"), std::string::npos);
    EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
    // The page holds its own scripts and styles: it loads in one piece. Its
    // script runs as a plain one, in a function of its own.
    const std::string entry = "<script>(function () {";
    EXPECT_NE(page.find(entry), std::string::npos);
    EXPECT_EQ(page.find("<script type=\"module\""), std::string::npos);
    EXPECT_NE(page.find("<style>"), std::string::npos);
    // Captures every src or href in script and link tags; each must name a table entry.
    const std::regex ref(R"#(<(?:script|link)[^>]*(?:src|href)="([^"]*)")#");
    std::set<std::string> seen;
    for (std::sregex_iterator it(page.begin(), page.end(), ref), end; it != end; ++it) {
        const std::string path = (*it)[1];
        EXPECT_NE(assets.find(path), nullptr) << path;
        seen.insert(path);
    }
    // Scripts loaded on demand are named by the page's scripts, next to the page.
    const std::regex lazy(R"#(import\(["'`]\./([^"'`]+\.js)["'`]\))#");
    // A worklist: the page, then each script it imports, scanned by index because push_back grows
    // the vector during the loop; text is a copy, since that growth can move the strings.
    std::vector<std::string> scripts{page};
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        const std::string text = scripts[k];
        for (std::sregex_iterator it(text.begin(), text.end(), lazy), end; it != end; ++it) {
            const std::string path = "/" + (*it)[1].str();
            const AssetEntry* entry = assets.find(path);
            ASSERT_NE(entry, nullptr) << path;
            // Only a path seen for the first time is decoded and queued, so a script imported
            // twice, or an import cycle, is scanned once.
            if (seen.insert(path).second) scripts.push_back(*decode(*entry));
        }
    }
    EXPECT_GT(seen.size(), 0u);
    // The page's own script is hashed as the page's, the files as scripts.
    const std::size_t open = page.find(entry) + 8;
    const std::string inline_script = page.substr(open, page.find("</script>", open) - open);
    ASSERT_EQ(assets.page_hashes.size(), 1u);
    EXPECT_EQ(assets.page_hashes[0].path, "/index.html");
    EXPECT_EQ(assets.page_hashes[0].hash, script_hash(inline_script));
    // The list of the page's early questions is the shell's to read.
    const AssetEntry* questions = assets.find("/early-questions.json");
    ASSERT_NE(questions, nullptr);
    auto list = ulvaro::json::parse(*decode(*questions));
    EXPECT_TRUE(list && list->is_array() && !list->items.empty());
    // The questions list counts as covered; in the check below the +1 is index.html itself, never
    // added to seen, and since every seen path is in the table, equal counts leave no unreferenced
    // entry.
    seen.insert("/early-questions.json");
    // Every other file is referenced by the entry page or one of its scripts.
    EXPECT_EQ(seen.size() + 1, assets.entries.size());
}

TEST(Assets, ContentTypes) {
    EXPECT_EQ(content_type("/index.html"), "text/html");
    EXPECT_EQ(content_type("/assets/index-x.js"), "text/javascript");
    EXPECT_EQ(content_type("/assets/index-x.css"), "text/css");
    EXPECT_EQ(content_type("/blob"), "application/octet-stream");
}

TEST(Assets, CorruptStreamIsAnError) {
    static const unsigned char junk[] = {0xff, 0x00, 0x12, 0x34};
    AssetEntry e{"/x.js", junk, 10};
    // Four bytes that are not a valid stream make decode fail rather than return data.
    EXPECT_FALSE(decode(e));
}
