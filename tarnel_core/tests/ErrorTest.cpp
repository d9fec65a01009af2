/*
 * Checks how an Error built from a typed value and layers of context is searched, displayed,
 * dumped for debugging and passed up through TRY. Three small error types supply the awkward
 * shapes: one with a field to find, one whose text repeats its cause, and one that keeps another
 * Error inside it. The tests compare whole strings, so separators and indentation count as part of
 * the behaviour.
 */
#include "tarnel_core/error/Error.hpp"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

struct ServerGoneError final : ErrorValue {
    int id;
    explicit ServerGoneError(int i) : id(i) {}
    std::string display() const override { return "server gone " + std::to_string(id); }
    // Spans several lines so that the debug test can see a nested value being indented again at
    // each level.
    std::string debug() const override { return "ServerGoneError {\n    id: " + std::to_string(id) + ",\n}"; }
};

// Quotes its source's text in its own, as "Failed to x: " + cause does.
struct QuotingError final : ErrorValue {
    std::string text;
    explicit QuotingError(std::string t) : text(std::move(t)) {}
    std::string display() const override { return text; }
};

// Keeps a whole chain inside instead of as its source.
struct HoldingError final : ErrorValue {
    Error held;
    explicit HoldingError(Error e) : held(std::move(e)) {}
    std::string display() const override { return "holder"; }
    // Without this override the inner chain would not be offered as a cause, since it is not the
    // source.
    const Error* held_cause() const override { return &held; }
};

Result<int> parse_positive(int v) {
    if (v <= 0) return Error::msg("not positive");
    return v;
}

Result<int> doubled(int v) {
    // On failure TRY returns from doubled with the context already added, so the multiplication
    // sees only positive values.
    int x = TRY(parse_positive(v).context("Failed to parse"));
    return x * 2;
}

TEST(ErrorChain, ContextLevelsAreKeptOutermostFirst) {
    Error e = Error(ServerGoneError(7)).context("inner").context("outer");
    EXPECT_EQ(e.display(), "outer");
    EXPECT_EQ(e.display_chain(), "outer: inner: server gone 7");
    // Two contexts and the original value make three levels.
    ASSERT_EQ(e.levels().size(), 3u);
    ASSERT_NE(e.find<ServerGoneError>(), nullptr);
    EXPECT_EQ(e.find<ServerGoneError>()->id, 7);
    // Context text does not count as a MessageError level, even though both are plain text.
    EXPECT_EQ(e.find<MessageError>(), nullptr);
}

// The whole story of a failure, each cause once.
TEST(ErrorChain, DisplayChainShowsEveryCauseOnce) {
    // Shared by most cases as the innermost cause; it is copied into each chain, so the cases stay
    // independent.
    const Error os = Error::msg("Is a directory (os error 21)");
    struct Case {
        const char* name;
        Error error;
        const char* chain;
    } cases[] = {
        {"plain", Error::msg("alone"), "alone"},
        {"quoted cause", Error::wrap(QuotingError("build failed: Is a directory (os error 21)"), os).context("outer"),
         "outer: build failed: Is a directory (os error 21)"},
        {"quoted context", Error::wrap(QuotingError("client: opening"), Error(os).context("opening")),
         "client: opening: Is a directory (os error 21)"},
        {"held cause", Error(HoldingError(Error(os).context("inner"))).context("outer"),
         "outer: holder: inner: Is a directory (os error 21)"},
        {"held below a source", Error::wrap(QuotingError("top"), Error(HoldingError(os))),
         "top: holder: Is a directory (os error 21)"},
        {"quoted whole chain", Error(os).context("inner").context("outer: inner: Is a directory (os error 21)"),
         "outer: inner: Is a directory (os error 21)"},
        {"quoted whole chain of a holder", Error(HoldingError(os)).context("outer: holder: Is a directory (os error 21)"),
         "outer: holder: Is a directory (os error 21)"},
        {"quoted part of the chain", Error(os).context("inner").context("outer: inner"),
         "outer: inner: Is a directory (os error 21)"},
    };
    // A level already quoted by the text above it is not written again. In "quoted context",
    // "client: opening" covers the "opening" level, so only the os text is added after it.
    for (const auto& c : cases) EXPECT_EQ(c.error.display_chain(), c.chain) << c.name;
}

TEST(ErrorChain, DebugFormNestsContextRecords) {
    Error e = Error(ServerGoneError(7)).context("inner").context("outer");
    // The value's own closing brace and field move right by eight spaces here, four for each
    // context around it.
    EXPECT_EQ(e.debug(),
              "Error {\n"
              "    context: \"outer\",\n"
              "    source: Error {\n"
              "        context: \"inner\",\n"
              "        source: ServerGoneError {\n"
              "            id: 7,\n"
              "        },\n"
              "    },\n"
              "}");
    EXPECT_EQ(e.backtrace(), "disabled backtrace");
}

TEST(ErrorChain, TryPropagatesWithContext) {
    EXPECT_EQ(doubled(4).value(), 8);
    auto r = doubled(-1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display_chain(), "Failed to parse: not positive");
}

}  // namespace
}  // namespace tarnel
