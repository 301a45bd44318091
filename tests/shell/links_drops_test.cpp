/*
 * Checks three shell helpers. is_web_link accepts only http or https links, in any case, that name
 * a host and hold no spaces, control characters or text before the scheme. local_paths_of_uri_list
 * keeps only file URIs with an empty host and percent-decodes them. file_drop_script builds the
 * page event for a drop, carrying the drop point and the paths as JSON strings.
 */
#include <gtest/gtest.h>

#include "shell/drops.hpp"
#include "shell/links.hpp"

namespace ulvaro::shell {
namespace {

TEST(Links, OnlyWebLinksWithAHostOpen) {
    struct Case {
        const char* uri;
        bool opens;
    } cases[] = {
        {"https://example.com/a?b=c#d", true},
        {"http://127.0.0.1:8080/", true},
        {"HTTPS://Example.com", true},
        {"https://user@example.com/", true},
        {"https://", false},
        {"https:///path", false},
        {"https://@", false},
        {"http:example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ulvaro://localhost/index.html", false},
        {"mailto:a@example.com", false},
        {"ftp://example.com/", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--help", false},
        {"-https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_web_link(c.uri), c.opens) << c.uri;
}

TEST(Drops, UriListGivesLocalPaths) {
    using V = std::vector<std::string>;
    // Comment lines, blank lines and non-file URIs are skipped and CRLF endings are accepted; %27
    // and %20 decode to a quote and a space, and %C3%A9 passes through as raw UTF-8 bytes.
    EXPECT_EQ(local_paths_of_uri_list("# comment\r\nfile:///tmp/O%27Brien%20x.txt\r\n"
                                      "https://example.com/a\r\n\r\nfile:///srv/%C3%A9t%C3%A9\r\n"),
              (V{"/tmp/O'Brien x.txt", "/srv/\xC3\xA9t\xC3\xA9"}));
    // Lines may also end in a bare LF; a named host and text that is not a URI are dropped.
    EXPECT_EQ(local_paths_of_uri_list("file:///a\nfile://otherhost/b\nnot a uri"), (V{"/a"}));
    EXPECT_EQ(local_paths_of_uri_list(""), V{});
}

TEST(Drops, ScriptCarriesPointAndQuotedPaths) {
    EXPECT_EQ(file_drop_script(10, 20, {"/tmp/a\"b\\c", "/x"}),
              "window.dispatchEvent(new CustomEvent(\"ulvaro:file-drop\",{detail:{x:10,y:20,"
              "paths:[\"/tmp/a\\\"b\\\\c\",\"/x\"]}}));");
}

}  // namespace
}  // namespace ulvaro::shell
