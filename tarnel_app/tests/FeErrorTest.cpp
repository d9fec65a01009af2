/*
 * Checks how a chain of errors becomes the FeError sent to the UI: one cause per level, outermost
 * first, then its JSON text and HTTP response. CodedError stands at the bottom of each chain and
 * supplies the code and data, while the context levels around it carry only text.
 */
#include "tarnel_app/error/FeError.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/error/FeErrorCode.hpp"

namespace tarnel {
namespace {

// Shaped like the server EULA error: a code and an object of data.
struct CodedError final : ErrorValue, FeErrorCode {
    int server_id;
    explicit CodedError(int id) : server_id(id) {}
    std::string display() const override {
        return "Minecraft server EULA has not been accepted for server " + std::to_string(server_id);
    }
    // Code and data come from the error itself, so they must appear on its own level and not on
    // the contexts wrapped around it.
    std::string error_code() const override { return "EULA_NOT_ACCEPTED"; }
    std::optional<Json> error_data() const override { return Json{{"server_id", server_id}}; }
};

TEST(FeError, OneSegmentPerLevelWithCodeOnlyOnItsLevel) {
    // The last context added is the outermost, so "outer" becomes cause 0 and the coded error
    // cause 2.
    Error e = Error(CodedError(7)).context("inner").context("outer");
    FeError fe = FeError::from_error_chain(e);
    ASSERT_EQ(fe.cause.size(), 3u);
    EXPECT_EQ(fe.cause[0].display, "outer");
    EXPECT_FALSE(fe.cause[0].code);
    EXPECT_FALSE(fe.cause[1].code);
    EXPECT_EQ(fe.cause[2].code, "EULA_NOT_ACCEPTED");
    EXPECT_EQ(fe.cause[2].data, (Json{{"server_id", 7}}));
    EXPECT_TRUE(fe.cause[0].debug.starts_with("Error {\n    context: \"outer\",\n    source: Error {"));
    EXPECT_EQ(fe.backtrace, "disabled backtrace");
}

TEST(FeError, PrettyJsonOmitsAbsentMembersAndKeepsOrder) {
    // The quotes test both escapings. In display, a quote is escaped once by JSON; in debug it is
    // first escaped by the quoted form and then again by JSON, giving three backslashes before it.
    FeError fe = FeError::from_error_chain(Error(CodedError(-3)).context("Failed \"x\""));
    EXPECT_EQ(fe.to_pretty_json(),
              "{\n"
              "  \"cause\": [\n"
              "    {\n"
              "      \"display\": \"Failed \\\"x\\\"\",\n"
              "      \"debug\": \"Error {\\n    context: \\\"Failed \\\\\\\"x\\\\\\\"\\\",\\n    source: "
              "\\\"Minecraft server EULA has not been accepted for server -3\\\",\\n}\"\n"
              "    },\n"
              "    {\n"
              "      \"display\": \"Minecraft server EULA has not been accepted for server -3\",\n"
              "      \"debug\": \"\\\"Minecraft server EULA has not been accepted for server -3\\\"\",\n"
              "      \"code\": \"EULA_NOT_ACCEPTED\",\n"
              "      \"data\": {\n"
              "        \"server_id\": -3\n"
              "      }\n"
              "    }\n"
              "  ],\n"
              "  \"backtrace\": \"disabled backtrace\"\n"
              "}");
    // The body is JSON although the content type says plain text, so it is parsed before comparing
    // and its spacing does not matter.
    auto res = fe.make_http_response();
    EXPECT_EQ(res.status, 500u);
    EXPECT_EQ(res.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(Json::parse(res.body), fe.to_json());
}

}  // namespace
}  // namespace tarnel
