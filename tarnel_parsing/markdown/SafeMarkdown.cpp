/*
 * Renders CommonMark to HTML in two ways. The first parses, collects links and images whose
 * address is refused, puts their children in their place and renders without raw HTML. The second
 * keeps raw HTML while rendering, so its result has to pass through sanitize_html before it is
 * returned.
 */
#include "tarnel_parsing/markdown/SafeMarkdown.hpp"

#include <cmark.h>

#include "tarnel_parsing/html/HtmlSanitizer.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

namespace tarnel::parsing {
namespace {

struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterFree {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
// The renderer returns a malloc'ed string that the caller has to free, unlike nodes and iterators,
// which go back through cmark.
struct CFree {
    void operator()(char* p) const { std::free(p); }
};

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool allowed(cmark_node_type type, const char* url) {
    // A null address counts as empty, matches no prefix and is refused.
    const std::string_view u = url ? url : "";
    if (starts_with_nocase(u, "http://") || starts_with_nocase(u, "https://")) return true;
    return type == CMARK_NODE_LINK && starts_with_nocase(u, "mailto:");
}

// Puts the node's children in its place and frees it.
void unwrap(cmark_node* node) {
    while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
    // Inserting a child elsewhere takes it out of this node, which ends the loop above. The node
    // must be empty by now, because freeing it frees its children too.
    cmark_node_unlink(node);
    cmark_node_free(node);
}

}  // namespace

std::string markdown_to_safe_html(std::string_view markdown) {
    // Without CMARK_OPT_UNSAFE raw HTML becomes a comment and script-like schemes lose their address.
    constexpr int options = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;
    std::unique_ptr<cmark_node, NodeFree> doc(cmark_parse_document(markdown.data(), markdown.size(), options));
    if (!doc) return {};

    // The tree may change only after the walk.
    std::vector<cmark_node*> refused;
    {
        std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(doc.get()));
        for (auto ev = cmark_iter_next(it.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(it.get())) {
            // Links and images are met twice, on entry and on exit; taking both would free a node
            // twice.
            if (ev != CMARK_EVENT_ENTER) continue;
            cmark_node* node = cmark_iter_get_node(it.get());
            const auto type = cmark_node_get_type(node);
            if ((type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) && !allowed(type, cmark_node_get_url(node)))
                refused.push_back(node);
        }
    }
    // Outer nodes come before inner ones, and unwrapping moves children without freeing them, so
    // later pointers stay valid: in [![i](x.png)](/y) the link goes first, then the image, leaving
    // "i".
    for (cmark_node* node : refused) unwrap(node);

    std::unique_ptr<char, CFree> html(cmark_render_html(doc.get(), options));
    return html ? std::string(html.get()) : std::string();
}

std::optional<std::string> markdown_with_html_to_safe_html(std::string_view markdown) {
    constexpr int options = CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE | CMARK_OPT_VALIDATE_UTF8;
    std::unique_ptr<cmark_node, NodeFree> doc(cmark_parse_document(markdown.data(), markdown.size(), options));
    if (!doc) return std::nullopt;
    std::unique_ptr<char, CFree> html(cmark_render_html(doc.get(), options));
    if (!html) return std::nullopt;
    return sanitize_html(html.get());
}

}  // namespace tarnel::parsing
