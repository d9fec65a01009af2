/*
 * Pins the exact output of the HTML sanitizer with tables of input and expected text. Four tests
 * call sanitize_html through one helper; the last starts from Markdown, so it also covers how the
 * renderer and the sanitizer work together. Attribute order, quoting, the added rel value and line
 * feeds are all part of what is compared. The cases do not depend on each other.
 */
#include "tarnel_parsing/html/HtmlSanitizer.hpp"

#include <gtest/gtest.h>

#include "tarnel_parsing/markdown/SafeMarkdown.hpp"

namespace tarnel::parsing {
namespace {

struct Case {
    const char* html;
    const char* safe;
};

// A mismatch prints the input and the loop goes on, so one run shows every failing case in the
// table.
void expect_all(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(sanitize_html(c.html), c.safe) << c.html;
}

// Kept markup is written anew rather than copied: names in lower case, values in double quotes
// (colspan=2 becomes colspan="2"), and end tags the input left out are added, as for the two list
// items. Tags outside the list, such as font and marquee, lose the tag and keep their text.
TEST(HtmlSanitizer, KeepsOrdinaryFormatting) {
    // A character reference stays as spelled while a bare "&" is escaped, so "&copy;" does not
    // turn into "&amp;copy;". Links that keep their address gain the rel attribute.
    expect_all({
        {"<p>A <strong>bold</strong> <em>move</em><br>next</p>", "<p>A <strong>bold</strong> <em>move</em><br>next</p>"},
        {"<h2 align=\"center\">Title</h2><center>mid</center>", "<h2 align=\"center\">Title</h2><center>mid</center>"},
        {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
        {"<p>one<p>two<div>three</div>", "<p>one</p><p>two</p><div>three</div>"},
        {"<table><tr><td>a<td>b<tr><td>c</table>", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>"},
        {"<table><tr><td colspan=2>x</td></tr></table>", "<table><tr><td colspan=\"2\">x</td></tr></table>"},
        {"<P CLASS='x'>Upper</P>", "<p>Upper</p>"},
        {"Fish &amp; chips &copy; &#169; &#xA9; & more", "Fish &amp; chips &copy; &#169; &#xA9; &amp; more"},
        {"1 < 2 > 0 \"q\"", "1 &lt; 2 &gt; 0 &quot;q&quot;"},
        {"<a href=\"https://x.example/a?b=1&amp;c=2\" title=\"t\">link</a>",
         "<a href=\"https://x.example/a?b=1&amp;c=2\" title=\"t\" rel=\"noopener noreferrer nofollow\">link</a>"},
        {"<a href=\"mailto:a@b.example\">mail</a>",
         "<a href=\"mailto:a@b.example\" rel=\"noopener noreferrer nofollow\">mail</a>"},
        {"<img src=\"https://media.example/a.png\" alt=\"logo\" width=\"20\">",
         "<img src=\"https://media.example/a.png\" alt=\"logo\" width=\"20\">"},
        {"<span style=\"color:red\" class=\"c\" id=\"i\">styled</span>", "<span>styled</span>"},
        {"<font color=red>old</font> <marquee>moving</marquee>", "old moving"},
        {"", ""},
    });
}

// Most elements here take their content with them, and one that is not closed takes the rest of
// the input: "a<script>never closed ..." leaves "a". The form and button differ, as only their
// tags go and "go" remains.
TEST(HtmlSanitizer, DropsActiveContent) {
    // Nested objects are counted, so the first end tag closes just the inner one. A noscript ends
    // at the first end tag even inside a quoted value, which leaves the two characters after the
    // image as escaped text.
    expect_all({
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT type=x>if (a</b) alert('</p>')</script >b", "ab"},
        {"a<script>never closed <p>text</p>", "a"},
        {"<style>body{display:none}</style>ok", "ok"},
        {"<iframe src=\"https://x.example\">inner <b>x</b></iframe>ok", "ok"},
        {"<object data=\"x.swf\"><param name=a><embed src=x.swf>fallback</object>ok", "ok"},
        {"<object><object></object>still inside</object>ok", "ok"},
        {"<embed src=\"https://x.example/a.swf\">ok", "ok"},
        {"<svg><script>alert(1)</script><a href=\"https://x\">x</a></svg>ok", "ok"},
        {"<math><mi xlink:href=\"javascript:alert(1)\">x</mi></math>ok", "ok"},
        {"<template><img src=https://x.example/a.png></template>ok", "ok"},
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>ok", "&quot;&gt;ok"},
        {"<textarea><script>alert(1)</script></textarea>ok", "ok"},
        {"<!-- <script>alert(1)</script> -->ok<!-- open", "ok"},
        {"<!DOCTYPE html><?xml version=\"1.0\"?><![CDATA[x]]>ok", "ok"},
        {"<plaintext><b>rest</b>", ""},
        {"<form action=\"https://x\"><input name=a><button>go</button></form>", "go"},
    });
}

// Without an accepted address a link stays as a bare tag with its text and no rel, while an image
// disappears. Addresses are judged with references decoded but written as they came, as the
// "&#104;ttps" case shows.
TEST(HtmlSanitizer, DropsHandlersAndForeignSchemes) {
    // The first of two equal attributes counts even when it is refused: a javascript address
    // followed by an https one gives a link with no address.
    expect_all({
        {"<b onclick=\"alert(1)\" onmouseover=x>b</b>", "<b>b</b>"},
        {"<img src=\"https://x.example/a.png\" onerror=\"alert(1)\">", "<img src=\"https://x.example/a.png\">"},
        {"<img src=x onerror=alert(1)>", ""},
        {"<img src=\"javascript:alert(1)\">", ""},
        {"<img alt=\"no source\">", ""},
        {"<img src=\"data:image/png;base64,AAAA\">", ""},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" java\tscript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"javascript&colon;alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"vbscript:x\">x</a><a href=\"data:text/html,x\">y</a>", "<a>x</a><a>y</a>"},
        {"<a href=\"/relative\">r</a><a href=\"//evil.example\">p</a><a href=\"#top\">t</a>", "<a>r</a><a>p</a><a>t</a>"},
        {"<a href=\"&#104;ttps://ok.example\">ok</a>",
         "<a href=\"&#104;ttps://ok.example\" rel=\"noopener noreferrer nofollow\">ok</a>"},
        {"<a href=https://ok.example/x href=javascript:y>ok</a>",
         "<a href=\"https://ok.example/x\" rel=\"noopener noreferrer nofollow\">ok</a>"},
        {"<a href=\"javascript:y\" href=\"https://ok.example/x\">first counts</a>", "<a>first counts</a>"},
        {"<a title='\"><script>alert(1)</script>'>q</a>",
         "<a title=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">q</a>"},
        {"<a/href=\"javascript:x\"/onclick=y>slashes</a>", "<a>slashes</a>"},
    });
}

// An end tag also closes what is open inside its element. In "<b><i>x</b>y</i>" the first end tag
// closes i and then b, so the last one has nothing to close and is dropped. A tag cut off by the
// end of the input goes entirely, and a "<" that begins no tag becomes text.
TEST(HtmlSanitizer, BalancesTags) {
    expect_all({
        {"</div>stray</p>", "stray"},
        {"<div><p>open", "<div><p>open</p></div>"},
        {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
        {"<br/><hr /></br>", "<br><hr>"},
        {"<p>cut <a href=\"https://x", "<p>cut </p>"},
        {"a <3 b < c", "a &lt;3 b &lt; c"},
    });
}

// An HTML block runs to the next blank line, so "**Hi**" on the same line as its tag stays as
// typed and becomes bold only between blank lines. Tables, strikethrough and bare addresses stay
// plain text because no extension is on.
TEST(HtmlSanitizer, ProjectBodiesKeepTheirHtmlFormattingOnly) {
    struct MarkdownCase {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"<center>**Hi**</center>", "<center>**Hi**</center>\n"},
        {"<center>\n\n**Hi**\n\n</center>", "<center>\n<p><strong>Hi</strong></p>\n</center>\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "<p>| a | b |\n|---|---|\n| 1 | 2 |</p>\n"},
        {"<script>alert(1)</script>\n\ntext", "\n<p>text</p>\n"},
        {"[x](javascript:alert(1)) <img src=x onerror=alert(1)>", "<p><a>x</a> </p>\n"},
        {"![i](https://cdn.example/i.png)", "<p><img src=\"https://cdn.example/i.png\" alt=\"i\"></p>\n"},
        {"~~no strike~~ https://bare.example", "<p>~~no strike~~ https://bare.example</p>\n"},
    };
    for (const auto& c : cases) {
        auto html = markdown_with_html_to_safe_html(c.markdown);
        // Stops the test here, since the next line reads the optional's value.
        ASSERT_TRUE(html) << c.markdown;
        EXPECT_EQ(*html, c.html) << c.markdown;
    }
}

}  // namespace
}  // namespace tarnel::parsing
