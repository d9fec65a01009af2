#pragma once
// Markdown from outside services (terms, descriptions, changelogs) rendered as
// HTML that the UI may insert as it is: CommonMark, raw HTML replaced by a
// comment, links kept only for http, https and mailto addresses and images
// only for http and https ones. A link or image with any other address (another
// scheme, a relative one, an empty one) leaves its text in place.

#include <optional>
#include <string>
#include <string_view>

namespace tarnel::parsing {

std::string markdown_to_safe_html(std::string_view markdown);

// Markdown whose authors may write HTML (project bodies): plain CommonMark (no
// extensions) with its raw HTML kept, then passed through sanitize_html, so
// formatting tags such as <center> stay and scripts, handlers and other
// schemes go. None when the renderer fails.
std::optional<std::string> markdown_with_html_to_safe_html(std::string_view markdown);

}  // namespace tarnel::parsing
