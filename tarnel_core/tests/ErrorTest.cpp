#include "tarnel_core/error/Error.hpp"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

struct ServerGoneError final : ErrorValue {
    int id;
    explicit ServerGoneError(int i) : id(i) {}
    std::string display() const override { return "server gone " + std::to_string(id); }
    std::string debug() const override { return "ServerGoneError {\n    id: " + std::to_string(id) + ",\n}"; }
};

Result<int> parse_positive(int v) {
    if (v <= 0) return Error::msg("not positive");
    return v;
}

Result<int> doubled(int v) {
    int x = TRY(parse_positive(v).context("Failed to parse"));
    return x * 2;
}

TEST(ErrorChain, ContextLevelsAreKeptOutermostFirst) {
    Error e = Error(ServerGoneError(7)).context("inner").context("outer");
    EXPECT_EQ(e.display(), "outer");
    EXPECT_EQ(e.display_chain(), "outer: inner: server gone 7");
    ASSERT_EQ(e.levels().size(), 3u);
    ASSERT_NE(e.find<ServerGoneError>(), nullptr);
    EXPECT_EQ(e.find<ServerGoneError>()->id, 7);
    EXPECT_EQ(e.find<MessageError>(), nullptr);
}

TEST(ErrorChain, DebugFormNestsContextRecords) {
    Error e = Error(ServerGoneError(7)).context("inner").context("outer");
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
