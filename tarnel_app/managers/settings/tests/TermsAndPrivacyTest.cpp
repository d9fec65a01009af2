/*
 * Has a fake product server give prepared answers, then checks what the consent checksum and the
 * two legal documents become. The checksum call is strict about the status, while the document
 * calls render whatever body arrives. Both report an error when the connection itself breaks.
 */
#include "tarnel_app/managers/settings/TermsAndPrivacy.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/settings/tests/SettingsHarness.hpp"

namespace tarnel::settings {
namespace {

using testing::SettingsHarness;
using testkit::FakeFault;
using testkit::FakeResponse;

// An answer that breaks on the transport level; its empty text is there only to have a response to
// set the fault on.
FakeResponse fault(FakeFault f) {
    auto r = FakeResponse::text("");
    r.fault = f;
    return r;
}

TEST(TermsAndPrivacy, LatestConsentChecksum) {
    // `sha` unset means the call must fail. `error` is then the exact message, or null where only
    // the failure matters, as for a reset connection.
    struct Case {
        const char* name;
        FakeResponse answer;
        std::optional<std::string> sha;
        const char* error;
    } cases[] = {
        {"taken as it is", FakeResponse::text("abc123\n"), "abc123\n", nullptr},
        {"empty", FakeResponse::text(""), "", nullptr},
        {"no content", FakeResponse::with_status(204), std::nullopt, "Failed to fetch latest consent sha: 204 No Content"},
        {"missing", FakeResponse::with_status(404, "gone"), std::nullopt, "Failed to fetch latest consent sha: 404 Not Found"},
        {"created", FakeResponse::text("abc", 201), std::nullopt, "Failed to fetch latest consent sha: 201 Created"},
        {"reset", fault(FakeFault::Reset), std::nullopt, nullptr},
    };
    SettingsHarness h;
    for (const auto& c : cases) {
        // Routes the same path again for each case, so the newest answer has to replace the one
        // before.
        h.product.route("GET", "/v1/latest_consent_checksum", c.answer);
        auto sha = h.run(TermsAndPrivacy::get_latest_consent_sha(*h.app->web_clients, h.product.base_url()));
        // Only status 200 passes in these cases: 201 and 204 fail although they are success codes,
        // and an empty body with 200 is a valid checksum.
        EXPECT_EQ(sha.ok(), c.sha.has_value()) << c.name;
        if (sha.ok()) {
            EXPECT_EQ(*sha, *c.sha) << c.name;
        }
        if (!sha.ok() && c.error) {
            EXPECT_EQ(sha.error().display(), c.error) << c.name;
        }
    }
}

TEST(TermsAndPrivacy, DocumentsAreRenderedSafely) {
    SettingsHarness h;
    h.product.route("GET", "/v1/terms_of_service_md",
                    FakeResponse::text("# Terms\n\n<b>bold</b> <script>x()</script> [site](javascript:alert(1))"));
    h.product.route("GET", "/v1/privacy_statement_md", FakeResponse::with_status(404, "Not Found"));
    auto terms = h.run(TermsAndPrivacy::fetch_terms_of_service_body(h.manager()));
    ASSERT_TRUE(terms.ok()) << terms.error().display();
    // Raw tags are replaced by a comment while the text between them stays, so `x()` survives as
    // plain text. The link with a script address loses its target and keeps only its label.
    EXPECT_EQ(*terms,
              "<h1>Terms</h1>\n<p><!-- raw HTML omitted -->bold<!-- raw HTML omitted --> <!-- raw HTML omitted -->x()"
              "<!-- raw HTML omitted --> site</p>\n");
    // The body of an error answer is the document.
    auto privacy = h.run(TermsAndPrivacy::fetch_privacy_statement_body(h.manager()));
    ASSERT_TRUE(privacy.ok());
    EXPECT_EQ(*privacy, "<p>Not Found</p>\n");

    h.product.route("GET", "/v1/privacy_statement_md", fault(FakeFault::Reset));
    // With no answer at all there is no body to render, so this is an error, unlike the 404 above.
    EXPECT_FALSE(h.run(TermsAndPrivacy::fetch_privacy_statement_body(h.manager())).ok());
}

}  // namespace
}  // namespace tarnel::settings
