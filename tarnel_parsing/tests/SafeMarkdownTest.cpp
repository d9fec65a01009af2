/*
 * Runs markdown_to_safe_html over small inputs and checks the HTML it returns. Two tests compare
 * the whole output, down to the final newline, so a change in the renderer's spacing or escaping
 * fails them too. The raw HTML test searches the output for fragments, and the malformed input
 * test uses both methods. Each table loop streams the markdown into its expectation, which names
 * the failing case while the loop goes on to the rest.
 */
#include "tarnel_parsing/markdown/SafeMarkdown.hpp"

#include <gtest/gtest.h>

namespace tarnel::parsing {
namespace {

TEST(SafeMarkdown, RendersCommonMark) {
    // Empty input must give an empty string, not an empty paragraph.
    struct Case {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"# Terms", "<h1>Terms</h1>\n"},
        {"Not Found", "<p>Not Found</p>\n"},
        {"**bold** and *it*", "<p><strong>bold</strong> and <em>it</em></p>\n"},
        {"- a\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
        {"a < b & c", "<p>a &lt; b &amp; c</p>\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(markdown_to_safe_html(c.markdown), c.html) << c.markdown;
}

// Both halves are needed: the placeholder shows that the renderer met raw HTML and replaced it,
// and the tag search shows that none of the listed tags got through beside it.
TEST(SafeMarkdown, RawHtmlNeverReachesTheOutput) {
    const char* cases[] = {
        "<script>alert(1)</script>",
        "text <b onmouseover=\"x()\">bold</b>",
        "<iframe src=\"https://example.com\"></iframe>",
        "<img src=x onerror=alert(1)>",
        "<div>\n\n*inside*\n\n</div>",
        "<!-- comment --><style>body{}</style>",
    };
    for (const char* markdown : cases) {
        const std::string html = markdown_to_safe_html(markdown);
        EXPECT_NE(html.find("<!-- raw HTML omitted -->"), std::string::npos) << markdown << " -> " << html;
        // The space in "<b " matches a tag with attributes, as in the second case, without
        // matching longer names such as "<body".
        for (const char* tag : {"<script", "<b ", "<iframe", "<img", "<div", "<style"})
            EXPECT_EQ(html.find(tag), std::string::npos) << markdown << " -> " << html;
    }
}

// A refused address drops the element but keeps its content: a link leaves its inner markup, an
// image its alt text, an autolink its address as plain text. The scheme is compared without regard
// to case, and an address without a scheme is refused. Images accept fewer schemes than links:
// mailto stays in a link but turns an image into "logo".
TEST(SafeMarkdown, OnlyWebAndMailAddressesStayLinks) {
    struct Case {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"[site](https://vexlar.example/terms)", "<p><a href=\"https://vexlar.example/terms\">site</a></p>\n"},
        {"[site](HTTP://x.example)", "<p><a href=\"HTTP://x.example\">site</a></p>\n"},
        {"[mail](mailto:legal@vexlar.example)", "<p><a href=\"mailto:legal@vexlar.example\">mail</a></p>\n"},
        {"<https://x.example/a>", "<p><a href=\"https://x.example/a\">https://x.example/a</a></p>\n"},
        {"[x](javascript:alert(1))", "<p>x</p>\n"},
        {"[x](JavaScript:alert(1))", "<p>x</p>\n"},
        {"[x](vbscript:msgbox)", "<p>x</p>\n"},
        {"[x](data:text/html;base64,PHNjcmlwdD4=)", "<p>x</p>\n"},
        {"[x](file:///etc/passwd)", "<p>x</p>\n"},
        {"[x](steam://run/1)", "<p>x</p>\n"},
        {"[x](/relative/path)", "<p>x</p>\n"},
        {"[x](#anchor)", "<p>x</p>\n"},
        {"[x]()", "<p>x</p>\n"},
        {"[**bold** text](ftp://x)", "<p><strong>bold</strong> text</p>\n"},
        {"<javascript:alert(1)>", "<p>javascript:alert(1)</p>\n"},
        {"![logo](https://x.example/a.png)", "<p><img src=\"https://x.example/a.png\" alt=\"logo\" /></p>\n"},
        {"![logo](data:image/png;base64,AAAA)", "<p>logo</p>\n"},
        {"![logo](mailto:a@b.c)", "<p>logo</p>\n"},
        {"[![i](javascript:x)](https://ok.example)", "<p><a href=\"https://ok.example\">i</a></p>\n"},
        {"[x](https://ok.example \"a \\\"title\\\" <b>\")",
         "<p><a href=\"https://ok.example\" title=\"a &quot;title&quot; &lt;b&gt;\">x</a></p>\n"},
        {"[x][ref]\n\n[ref]: javascript:alert(1)", "<p>x</p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(markdown_to_safe_html(c.markdown), c.html) << c.markdown;
}

TEST(SafeMarkdown, MalformedInputStillRenders) {
    // \xC3 opens a two-byte sequence that the space cuts short, and \xFF can't occur in UTF-8 at
    // all.
    const std::string invalid_utf8 = "caf\xC3 \xFF end";
    const std::string html = markdown_to_safe_html(invalid_utf8);
    EXPECT_NE(html.find("\xEF\xBF\xBD"), std::string::npos);  // replacement character
    // The explicit length 3 keeps the text after the NUL; building from the bare literal would
    // stop at "a".
    const std::string with_nul("a\0b", 3);
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the \xBD escape.
    EXPECT_EQ(markdown_to_safe_html(with_nul), "<p>a\xEF\xBF\xBD" "b</p>\n");
    EXPECT_NE(markdown_to_safe_html(std::string(5000, '[') + "x").find("<p>"), std::string::npos);
}

}  // namespace
}  // namespace tarnel::parsing
