/*
 * Serves a table of bodies from a fake HTTP server and checks which ones fetch_server_icon hands
 * back byte for byte and which it refuses, and with what text. The routes are set first, then each
 * path is fetched through the library's run, and a last fetch goes to a port where no server
 * answers.
 */
#include "tarnel_app/managers/server/IconDownload.hpp"

#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::server_test {
namespace {

using testkit::FakeResponse;

// The eight-byte PNG signature. Seven of these bytes are refused in /short.png, while all eight
// followed by plain text pass, so the image data behind the signature is not checked.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

TEST(ServerIconDownload, OnlyABoundedPngIsKept) {
    ServerLibrary lib;
    testkit::FakeHttpServer host;
    // Exactly kMaxIconBytes long, signature included: the limit itself is still accepted, and one
    // byte more is refused.
    const std::string exact = kPng + std::string(server::kMaxIconBytes - kPng.size(), 'x');
    struct Case {
        std::string path;
        FakeResponse response;
        std::optional<std::string> kept;  // none: refused
        std::string error;                // the outermost text when refused
    } cases[] = {
        {"/icon.png", FakeResponse::text(kPng + "pixels"), kPng + "pixels", ""},
        {"/exact.png", FakeResponse::text(exact), exact, ""},
        {"/over.png", FakeResponse::text(exact + "x"), std::nullopt, "Icon is too large (max 8 MB)"},
        {"/far-over.png", FakeResponse::text(exact + std::string(1 << 20, 'x')), std::nullopt,
         "Failed to download server icon"},
        {"/page.html", FakeResponse::text("<html>not an image</html>"), std::nullopt, "Icon must be a valid PNG image"},
        {"/short.png", FakeResponse::text(kPng.substr(0, 7)), std::nullopt, "Icon must be a valid PNG image"},
        {"/empty.png", FakeResponse::text(""), std::nullopt, "Icon must be a valid PNG image"},
        {"/missing.png", FakeResponse::with_status(404, kPng), std::nullopt,
         "Server icon request answered with status 404"},
    };
    for (auto& c : cases) host.route("GET", c.path, c.response);
    for (const auto& c : cases) {
        auto got = lib.run(server::fetch_server_icon(lib.app, host.url(c.path)));
        if (c.kept) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error().display();
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing bodies of several
            // megabytes.
            EXPECT_TRUE(*got == *c.kept) << c.path;
        } else {
            ASSERT_FALSE(got.ok()) << c.path;
            EXPECT_EQ(got.error().display(), c.error) << c.path;
        }
    }
    // Nothing listens there.
    auto unreachable = lib.run(server::fetch_server_icon(lib.app, "http://127.0.0.1:1/icon.png"));
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error().display(), "Failed to download server icon");
}

}  // namespace
}  // namespace tarnel::server_test
