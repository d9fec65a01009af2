/*
 * Rewrites HTML so that only listed elements and attributes come out, with text and attribute
 * values escaped and the written elements properly nested. One pass moves a position through the
 * input: run() hands the text between tags to the escaper, and markup() drops comments and the
 * like or reads a tag for handle() to judge. Kept start tags go on a stack of open elements, which
 * later end tags, implied end tags and the end of input take down again. While a dropped element
 * is being skipped, nothing is written.
 */
#include "tarnel_parsing/html/HtmlSanitizer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::parsing {
namespace {

using namespace std::string_view_literals;

// Tags with a name neither here nor in kDroppedWithContent are left out but their text stays:
// "<font>hi</font>" gives "hi".
constexpr std::array kKeptElements = {
    "a"sv,      "abbr"sv,   "b"sv,   "blockquote"sv, "br"sv,      "caption"sv, "center"sv, "cite"sv,  "code"sv,
    "col"sv,    "colgroup"sv, "dd"sv, "del"sv,       "details"sv, "div"sv,     "dl"sv,     "dt"sv,    "em"sv,
    "figcaption"sv, "figure"sv, "h1"sv, "h2"sv,      "h3"sv,      "h4"sv,      "h5"sv,     "h6"sv,    "hr"sv,
    "i"sv,      "img"sv,    "ins"sv, "kbd"sv,        "li"sv,      "mark"sv,    "ol"sv,     "p"sv,     "pre"sv,
    "q"sv,      "s"sv,      "samp"sv, "small"sv,     "span"sv,    "strike"sv,  "strong"sv, "sub"sv,   "summary"sv,
    "sup"sv,    "table"sv,  "tbody"sv, "td"sv,       "tfoot"sv,   "th"sv,      "thead"sv,  "tr"sv,    "tt"sv,
    "u"sv,      "ul"sv,     "var"sv,
};

// Written without an end tag and never put on the open stack. A kept element that takes no content
// has to be listed here too, or it would get an end tag.
constexpr std::array kVoidElements = {"br"sv, "col"sv, "hr"sv, "img"sv};

// Dropped together with what they hold.
constexpr std::array kDroppedWithContent = {
    "applet"sv, "embed"sv,    "frame"sv,  "frameset"sv, "iframe"sv, "math"sv,     "noembed"sv, "noframes"sv,
    "noscript"sv, "object"sv, "plaintext"sv, "script"sv, "select"sv, "style"sv,   "svg"sv,     "template"sv,
    "textarea"sv, "title"sv,  "xmp"sv,
};

// Elements whose content a browser reads as text up to their own end tag.
constexpr std::array kRawText = {"iframe"sv, "noembed"sv, "noframes"sv, "noscript"sv, "script"sv,
                                 "style"sv,  "textarea"sv, "title"sv,   "xmp"sv};

// Allowed on any kept element; the table below adds those that only certain elements may carry.
constexpr std::array kGlobalAttributes = {"title"sv, "lang"sv, "dir"sv};

struct ElementAttributes {
    std::string_view element;
    std::string_view attribute;
};
// An href or src listed here must still pass allowed_address before it is written.
constexpr std::array<ElementAttributes, 25> kElementAttributes = {{
    {"a", "href"},       {"img", "src"},        {"img", "alt"},     {"img", "width"},
    {"img", "height"},                    {"td", "colspan"},     {"td", "rowspan"},  {"td", "align"},
    {"th", "colspan"},                    {"th", "rowspan"},     {"th", "align"},    {"p", "align"},
    {"div", "align"},                     {"h1", "align"},       {"h2", "align"},    {"h3", "align"},
    {"h4", "align"},                      {"h5", "align"},       {"h6", "align"},    {"table", "align"},
    {"ol", "start"},                      {"ol", "type"},        {"ul", "type"},     {"col", "span"},
    {"colgroup", "span"},
}};

// Compares exactly, so the name must already be in lower case, as read_tag leaves it.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// The length of the character reference at the start of `s` ("&amp;", "&#60;",
// "&#x3c;"), or 0 when `s` does not start with a complete one.
std::size_t reference_length(std::string_view s) {
    if (s.size() < 3 || s[0] != '&') return 0;
    std::size_t i = 1;
    if (s[i] == '#') {
        ++i;
        const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        while (i < s.size() && (hex ? is_hex(s[i]) : is_digit(s[i]))) ++i;
        // At most eight digits: even eight hex digits fit the 32-bit sum in decoded(). A longer
        // number counts as no reference, so its '&' gets escaped.
        if (i == digits || i - digits > 8) return 0;
    } else {
        while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]))) ++i;
        if (i == 1 || i > 33) return 0;
    }
    // The semicolon is required: "&lt;" gives 4, "&lt" gives 0. Whether a named reference exists
    // is not checked.
    return i < s.size() && s[i] == ';' ? i + 1 : 0;
}

// Escapes `<`, `>`, `"` and every `&` that does not start a complete reference.
void append_escaped(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '&') {
            // A complete reference is copied whole, so it is not escaped twice: "a & b &lt; c"
            // becomes "a &amp; b &lt; c".
            const std::size_t n = reference_length(s.substr(i));
            if (n == 0) out += "&amp;";
            else {
                out.append(s.substr(i, n));
                // The loop's own ++i takes the last step: for "&lt;" n is 4 and i moves on by 3
                // here.
                i += n - 1;
            }
        } else if (c == '\0') out += "\xEF\xBF\xBD";
        else out += c;
    }
}

// A character reference's code point; NUL, surrogates and values past U+10FFFF
// read as U+FFFD, as in a browser.
void append_reference(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    text::append_utf8(out, static_cast<char32_t>(cp));
}

// An attribute value as a browser reads it, for the scheme check: numeric and
// the named references that can spell a scheme are decoded; other named ones
// stay as written (and then cannot form an allowed scheme).
std::string decoded(std::string_view s) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kNamed = {{
        {"amp", "&"}, {"colon", ":"}, {"tab", "\t"}, {"newline", "\n"}, {"sol", "/"}, {"lt", "<"}, {"gt", ">"},
        {"quot", "\""},
    }};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t n = s[i] == '&' ? reference_length(s.substr(i)) : 0;
        if (n == 0) {
            out += s[i];
            continue;
        }
        // The reference without '&' and ';'. For "&#x3a;" n is 6 and body is "#x3a", which sums to
        // 3 * 16 + 10 = 58, a colon.
        const std::string_view body = s.substr(i + 1, n - 2);
        if (body[0] == '#') {
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            std::uint32_t cp = 0;
            for (char c : body.substr(hex ? 2 : 1)) {
                const std::uint32_t d = is_digit(c) ? static_cast<std::uint32_t>(c - '0')
                                                    : static_cast<std::uint32_t>(lower(c) - 'a' + 10);
                // Cannot overflow, because reference_length lets no more than eight digits
                // through.
                cp = cp * (hex ? 16 : 10) + d;
            }
            append_reference(out, cp);
        } else {
            // The table is in lower case, so "&NewLine;" is found as "newline".
            const std::string name = lowered(body);
            auto it = std::find_if(kNamed.begin(), kNamed.end(), [&](const auto& p) { return p.first == name; });
            if (it == kNamed.end()) out.append(s.substr(i, n));
            else out += it->second;
        }
        i += n - 1;
    }
    return out;
}

// Only absolute http and https addresses pass, plus mailto on a link; relative addresses and other
// schemes are refused. The cleaned copy serves this check alone, and the caller writes the raw
// value.
bool allowed_address(std::string_view element, std::string_view raw) {
    // Browsers ignore white space and control characters around and inside a scheme.
    std::string address;
    for (char c : decoded(raw))
        if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) address += lower(c);
    if (address.starts_with("http://") || address.starts_with("https://")) return true;
    return element == "a" && address.starts_with("mailto:");
}

struct Attribute {
    std::string name;
    std::string value;
};

// Names are in lower case; attribute values are as written, with their references not yet decoded.
struct Tag {
    bool end = false;
    std::string name;
    std::vector<Attribute> attributes;
};

// Holds the state of one pass. pos_ only moves forward, open_ lists the elements written but not
// yet closed, and a skip_depth_ above zero silences text and tags alike.
class Sanitizer {
public:
    explicit Sanitizer(std::string_view in) : in_(in) {}

    std::string run() {
        while (pos_ < in_.size()) {
            const std::size_t lt = in_.find('<', pos_);
            if (lt == std::string_view::npos) {
                text(in_.substr(pos_));
                break;
            }
            text(in_.substr(pos_, lt - pos_));
            pos_ = lt;
            // Every path through markup() moves past the '<', which is what lets this loop end.
            markup();
        }
        while (!open_.empty()) close_top();
        // Moves the result out, so an object is good for a single run.
        return std::move(out_);
    }

private:
    void text(std::string_view s) {
        if (skip_depth_ == 0) append_escaped(out_, s);
    }

    // At a '<': a tag, a comment, other markup to drop, or a plain '<'.
    void markup() {
        const std::string_view rest = in_.substr(pos_);
        if (rest.starts_with("<!--")) {
            const std::size_t end = in_.find("-->", pos_ + 4);
            // A comment that never closes takes the rest of the input with it.
            pos_ = end == std::string_view::npos ? in_.size() : end + 3;
            return;
        }
        const bool end_tag = rest.size() > 1 && rest[1] == '/';
        const std::size_t name_at = end_tag ? 2 : 1;
        // A tag needs a letter straight after "<" or "</". So "<3" stays as text, while "</3" is
        // dropped up to the next '>'.
        if (rest.size() > name_at && is_alpha(rest[name_at])) {
            pos_ += name_at;
            std::optional<Tag> tag = read_tag(end_tag);
            if (tag) handle(std::move(*tag));
            else pos_ = in_.size();  // the input ends inside the tag: a browser drops it
            return;
        }
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?' || end_tag)) {
            // Doctype, processing instruction, CDATA or a broken end tag: up to the next '>'.
            const std::size_t gt = in_.find('>', pos_);
            pos_ = gt == std::string_view::npos ? in_.size() : gt + 1;
            return;
        }
        // Only this one character is consumed; what follows is read afresh as text, so "a < b"
        // gives "a &lt; b".
        text("<");
        ++pos_;
    }

    // Reads the tag whose name starts at pos_; none when the input ends inside it.
    std::optional<Tag> read_tag(bool end_tag) {
        Tag tag;
        tag.end = end_tag;
        // A '/' ends the name as white space does, so "<br/>" reads as "br".
        while (pos_ < in_.size() && !is_space(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>')
            tag.name += lower(in_[pos_++]);
        for (;;) {
            while (pos_ < in_.size() && (is_space(in_[pos_]) || in_[pos_] == '/')) ++pos_;
            if (pos_ >= in_.size()) return std::nullopt;
            if (in_[pos_] == '>') {
                ++pos_;
                return tag;
            }
            Attribute a;
            // A first '=' belongs to the name.
            a.name += lower(in_[pos_++]);
            while (pos_ < in_.size() && !is_space(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>' &&
                   in_[pos_] != '=')
                a.name += lower(in_[pos_++]);
            // Looks ahead without moving pos_: in "<a b c>" no '=' follows b, so c starts an
            // attribute of its own, while "<a b = c>" gives b the value c.
            std::size_t look = pos_;
            while (look < in_.size() && is_space(in_[look])) ++look;
            if (look < in_.size() && in_[look] == '=') {
                pos_ = look + 1;
                while (pos_ < in_.size() && is_space(in_[pos_])) ++pos_;
                if (pos_ >= in_.size()) return std::nullopt;
                const char q = in_[pos_];
                if (q == '"' || q == '\'') {
                    // A '>' inside quotes belongs to the value, so only the matching quote ends
                    // it. Without one the tag never ends, and markup() drops the rest.
                    const std::size_t close = in_.find(q, pos_ + 1);
                    if (close == std::string_view::npos) return std::nullopt;
                    a.value = std::string(in_.substr(pos_ + 1, close - pos_ - 1));
                    pos_ = close + 1;
                } else {
                    while (pos_ < in_.size() && !is_space(in_[pos_]) && in_[pos_] != '>') a.value += in_[pos_++];
                }
            }
            // Attributes of an end tag are still read, to find the '>' that really closes it, but
            // are not kept.
            if (!tag.end) tag.attributes.push_back(std::move(a));
        }
    }

    // The order of the checks matters: an ongoing skip comes first, then the dropped elements,
    // then the kept ones.
    void handle(Tag tag) {
        if (skip_depth_ > 0) {
            // Inside a dropped element: only its own nesting counts.
            if (tag.name == skipped_) skip_depth_ += tag.end ? -1 : 1;
            return;
        }
        if (listed(kDroppedWithContent, tag.name)) {
            // A stray end tag has nothing to skip, and embed and frame hold no content; waiting
            // for their end tag could swallow the rest of the page.
            if (tag.end || tag.name == "embed" || tag.name == "frame") return;
            if (tag.name == "plaintext") {
                // Nothing ends a plaintext element, so all that follows is its content and goes
                // too.
                pos_ = in_.size();
                return;
            }
            // Tags inside these are mere text to a browser, so they must not be parsed or counted;
            // only the matching end tag is searched for.
            if (listed(kRawText, tag.name)) {
                skip_raw_text(tag.name);
                return;
            }
            skipped_ = tag.name;
            skip_depth_ = 1;
            return;
        }
        if (!listed(kKeptElements, tag.name)) return;
        if (tag.end) end_element(tag.name);
        else start_element(tag);
    }

    // Past the content of a raw text element and its end tag.
    void skip_raw_text(const std::string& name) {
        const std::string closing = "</" + name;
        for (std::size_t at = pos_;;) {
            const std::size_t lt = in_.find("</", at);
            if (lt == std::string_view::npos) {
                pos_ = in_.size();
                return;
            }
            const std::size_t after = lt + closing.size();
            // The name has to end here as well: "</scripts>" does not close a script, but
            // "</SCRIPT >" does.
            if (after <= in_.size() && lowered(in_.substr(lt, closing.size())) == closing &&
                (after == in_.size() || is_space(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
                const std::size_t gt = in_.find('>', after);
                pos_ = gt == std::string_view::npos ? in_.size() : gt + 1;
                return;
            }
            // Resumes just past this "</", so an end tag that follows closely is not missed.
            at = lt + 2;
        }
    }

    // Closes the open `target` nearest the top unless one of `stops` comes first.
    void close_open(std::initializer_list<std::string_view> targets, std::initializer_list<std::string_view> stops) {
        // Walks from the innermost element outwards. The stops keep the search within the current
        // list or table: an li in a nested ul does not close the li around that ul.
        for (std::size_t i = open_.size(); i-- > 0;) {
            const std::string& name = open_[i];
            if (std::find(stops.begin(), stops.end(), name) != stops.end()) return;
            // Once a target is found, whatever was opened inside it is closed first, which keeps
            // the output nested.
            if (std::find(targets.begin(), targets.end(), name) == targets.end()) continue;
            while (open_.size() > i) close_top();
            return;
        }
    }

    // The end tags a browser implies before this start tag.
    void imply_end_tags(std::string_view name) {
        static constexpr std::array kClosesParagraph = {
            "p"sv,  "div"sv, "ul"sv, "ol"sv, "dl"sv, "table"sv, "h1"sv, "h2"sv, "h3"sv, "h4"sv, "h5"sv, "h6"sv,
            "blockquote"sv, "pre"sv, "hr"sv, "center"sv, "figure"sv, "details"sv};
        // "<p>a<div>b" becomes "<p>a</p><div>b</div>". A paragraph outside a table is not closed
        // by a div in one of its cells.
        if (listed(kClosesParagraph, name)) close_open({"p"}, {"table", "td", "th", "caption"});
        if (name == "li") close_open({"li"}, {"ul", "ol"});
        else if (name == "dt" || name == "dd") close_open({"dt", "dd"}, {"dl"});
        else if (name == "tr") close_open({"tr"}, {"table", "tbody", "thead", "tfoot"});
        else if (name == "td" || name == "th") close_open({"td", "th"}, {"tr", "table"});
    }

    void start_element(const Tag& tag) {
        imply_end_tags(tag.name);
        if (tag.name == "img") {
            auto src = std::find_if(tag.attributes.begin(), tag.attributes.end(),
                                    [](const Attribute& a) { return a.name == "src"; });
            // An image without an allowed address is left out entirely. find_if gives the first
            // src, the same one the loop below writes.
            if (src == tag.attributes.end() || !allowed_address("img", src->value)) return;
        }
        out_ += '<';
        out_ += tag.name;
        // seen takes every name met, refused or not, so a second href cannot stand in for a
        // refused first one; written takes only what went out.
        std::vector<std::string_view> seen, written;
        for (const Attribute& a : tag.attributes) {
            // A repeated attribute is ignored, as browsers do: the first one counts.
            if (std::find(seen.begin(), seen.end(), a.name) != seen.end()) continue;
            seen.push_back(a.name);
            const bool kept = listed(kGlobalAttributes, a.name) ||
                              std::any_of(kElementAttributes.begin(), kElementAttributes.end(), [&](const auto& e) {
                                  return e.element == tag.name && e.attribute == a.name;
                              });
            if (!kept) continue;
            // Only the attribute is lost: a link with a refused address still comes out as a plain
            // "<a>" around its text.
            if ((a.name == "href" || a.name == "src") && !allowed_address(tag.name, a.value)) continue;
            written.push_back(a.name);
            out_ += ' ';
            out_ += a.name;
            out_ += "=\"";
            // Escaping the double quote keeps a value that was in single quotes from ending the
            // attribute early.
            append_escaped(out_, a.value);
            out_ += '"';
        }
        // Added only to links that kept their address. An incoming rel is on neither attribute
        // list, so there is never a second one.
        if (tag.name == "a" && std::find(written.begin(), written.end(), "href") != written.end())
            out_ += " rel=\"noopener noreferrer nofollow\"";
        out_ += '>';
        if (!listed(kVoidElements, tag.name)) open_.push_back(tag.name);
    }

    void end_element(const std::string& name) {
        if (listed(kVoidElements, name)) return;
        // Searched from the top, so the innermost element of that name is closed; an end tag that
        // matches nothing is ignored.
        auto it = std::find(open_.rbegin(), open_.rend(), name);
        if (it == open_.rend()) return;
        // The index of the match. With div, b and i open, "</b>" finds b at 1 and closes i, then
        // b: "<b><i>x</b></i>" gives "<b><i>x</i></b>".
        const std::size_t keep = static_cast<std::size_t>(open_.rend() - it) - 1;
        while (open_.size() > keep) close_top();
    }

    // Needs a non-empty stack, which each calling loop checks by its size. Elements leave open_
    // only here, so each removal writes its end tag.
    void close_top() {
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
        open_.pop_back();
    }

    // A view, not a copy: the input has to stay alive until run() returns.
    std::string_view in_;
    std::size_t pos_ = 0;
    std::string out_;
    std::vector<std::string> open_;
    // Has meaning only while skip_depth_ is above zero.
    std::string skipped_;
    int skip_depth_ = 0;
};

}  // namespace

// Uses a new Sanitizer for each call, so calls share no state, and the returned string does not
// refer to the input.
std::string sanitize_html(std::string_view html) { return Sanitizer(html).run(); }

}  // namespace tarnel::parsing
