/*
 * Builds error chains and renders them as text. Each error points to an immutable list of nodes,
 * outermost first, so copying an error or adding a context shares the existing nodes. The call
 * stack is captured when a chain's first level is made and carried along by the levels added on
 * top. Rendering comes in two forms: a nested debug description, and a single line that leaves out
 * causes already quoted by the level above.
 */
#include "tarnel_core/error/Error.hpp"

#include <cstdlib>
#include <sstream>

#include <boost/stacktrace.hpp>

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel {
namespace {

bool backtrace_enabled() {
    // Read once per process, so later changes to the variable have no effect. Unset, empty and "0"
    // mean off; other values turn traces on.
    static const bool enabled = [] {
        const char* v = std::getenv("TARNEL_BACKTRACE");
        return v && std::string_view(v) != "0" && *v != '\0';
    }();
    return enabled;
}

std::shared_ptr<const std::string> capture_backtrace() {
    // One shared string, so errors made with traces off allocate no text for it.
    static const auto disabled = std::make_shared<const std::string>("disabled backtrace");
    if (!backtrace_enabled()) return disabled;
    std::ostringstream os;
    os << boost::stacktrace::stacktrace();
    auto text = os.str();
    if (text.empty()) return std::make_shared<const std::string>("unsupported backtrace");
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

std::string ErrorValue::debug() const { return text::debug_quote(display()); }

std::string MessageError::debug() const { return text::debug_quote(text_); }

std::string ContextError::debug() const { return text::debug_quote(text_); }

// With 4 spaces, "a\nb" becomes "a\n    b"; a trailing newline is followed by the padding too.
std::string indent_tail(std::string_view text, int spaces) {
    std::string out;
    out.reserve(text.size());
    const std::string pad(static_cast<size_t>(spaces), ' ');
    for (char c : text) {
        out += c;
        if (c == '\n') out += pad;
    }
    return out;
}

std::string debug_chain(const Error::Node* node) {
    if (!node) return "";
    // Only a context that has a source nests; one without falls through to its plain quoted text.
    if (auto* ctx = dynamic_cast<const ContextError*>(node->value.get()); ctx && node->source) {
        return "Error {\n    context: " + text::debug_quote(ctx->text()) + ",\n    source: " +
               indent_tail(debug_chain(node->source.get()), 4) + ",\n}";
    }
    std::string out = node->value->debug();
    if (node->source) {
        // Typed level over a source: list the source causes below it.
        out += "\n\nCaused by:";
        int i = 0;
        // Walks all remaining levels by their display text, context levels included. The 7 spaces
        // match the width of "    0: ", so continuation lines align with the first.
        for (const Error::Node* n = node->source.get(); n; n = n->source.get(), ++i)
            out += "\n    " + std::to_string(i) + ": " + indent_tail(n->value->display(), 7);
    }
    return out;
}

Error::Error(std::unique_ptr<const ErrorValue> value, std::optional<Error> source) {
    auto node = std::make_shared<Node>();
    node->value = std::move(value);
    if (source) {
        // The source's trace is taken over, so the chain keeps pointing to where its first level
        // was made.
        node->source = std::move(source->head_);
        backtrace_ = std::move(source->backtrace_);
    } else {
        backtrace_ = capture_backtrace();
    }
    head_ = std::move(node);
}

void detail::bad_result_access() { throw std::bad_variant_access(); }

Error Error::msg(std::string text) { return Error(MessageError(std::move(text))); }

Error Error::context(std::string text) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(text));
}

Error Error::context(std::string text) && {
    return Error(std::make_unique<ContextError>(std::move(text)), std::move(*this));
}

std::string Error::display() const { return head_->value->display(); }

namespace {

// The chain text from each level down, each worked out once.
using ChainTexts = std::vector<std::pair<const Error::Node*, std::string>>;

std::string chain_from(const Error::Node* node, ChainTexts& texts);

// Appends the levels from node down, descending into held causes before going on to the source.
// The reference previous carries the last level's text through that recursion, so a held cause is
// compared with its holder.
void append_chain(const Error::Node* node, std::string& out, std::string& previous, ChainTexts& texts) {
    for (const Error::Node* n = node; n; n = n->source.get()) {
        // A level that quotes its cause's whole chain ("Failed to x: " + cause.display_chain()) told the rest.
        if (!previous.empty() && (n->source || n->value->held_cause()) &&
            std::string_view(previous).ends_with(chain_from(n, texts)))
            return;
        std::string text = n->value->display();
        // A level that quotes its cause ("Failed to x: " + cause) already said it.
        const bool quoted = !previous.empty() && std::string_view(previous).ends_with(text);
        // For "Failed to x: disk full" over "disk full" the second level adds nothing. An empty
        // text below a non-empty one also counts as quoted.
        if (!quoted) {
            if (!out.empty()) out += ": ";
            out += text;
        }
        // Updated even for a skipped level, so the next one is compared with its direct
        // predecessor.
        previous = std::move(text);
        if (const Error* held = n->value->held_cause()) {
            const auto levels = held->levels();
            if (!levels.empty()) append_chain(levels.front(), out, previous, texts);
        }
    }
}

std::string chain_from(const Error::Node* node, ChainTexts& texts) {
    // Looked up by node address; without the cache, the suffix check would work out the same lower
    // chains again at each level.
    for (const auto& [n, text] : texts)
        if (n == node) return text;
    // Starts with empty state, so the cached text does not depend on the levels above the node.
    std::string out, previous;
    append_chain(node, out, previous, texts);
    texts.emplace_back(node, out);
    return out;
}

}  // namespace

std::string Error::display_chain() const {
    // The cache holds raw node pointers and lives for this call only, while head_ keeps the nodes
    // alive.
    ChainTexts texts;
    return chain_from(head_.get(), texts);
}

std::string Error::debug() const { return debug_chain(head_.get()); }

// The pointers are borrowed and stay valid only while some error still holds the chain.
std::vector<const Error::Node*> Error::levels() const {
    std::vector<const Node*> out;
    for (const Node* n = head_.get(); n; n = n->source.get()) out.push_back(n);
    return out;
}

// Keep in step with the list at the end of Error.hpp: a type declared extern there needs its
// instantiation here to link.
template class Result<std::string>;
template class Result<std::optional<std::string>>;
template class Result<std::vector<unsigned char>>;
template class Result<std::optional<std::vector<unsigned char>>>;
template class Result<std::vector<std::string>>;
template class Result<bool>;
template class Result<int>;
template class Result<long>;
template class Result<unsigned long>;
template class Result<std::optional<int>>;

}  // namespace tarnel
