#pragma once
// HTML from outside services (project descriptions, changelogs) made safe for
// the UI to insert as it is. The input is tokenised leniently and written anew
// from a fixed list of formatting elements and attributes:
//   - script, style, iframe, object, embed, applet, frame, frameset, noscript,
//     template, textarea, title, xmp, noembed, noframes, plaintext, select, svg
//     and math are dropped with everything inside them;
//   - any other element outside the list loses its tags but keeps its text;
//   - attributes outside the list are dropped, event handlers (on...) and
//     style among them; a link keeps its address only when it is http, https
//     or mailto, an image only when it is http or https (an image without one
//     is dropped);
//   - comments, doctypes and processing instructions are dropped;
//   - text and attribute values are escaped again, end tags without a start
//     are dropped and every element left open is closed at the end.

#include <string>
#include <string_view>

namespace tarnel::parsing {

std::string sanitize_html(std::string_view html);

}  // namespace tarnel::parsing
