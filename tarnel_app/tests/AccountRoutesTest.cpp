/*
 * Drives the plain HTTP route /headImage from query string to drawn image, with a fake server in
 * place of the skin and profile services. The tests on skins insert an account row, tell the fake
 * server what to answer and send a request through the router. They then look at the reply and at
 * what was stored: the skin row and the account's skin_id. Those stored rows let a second request
 * do without a download, so the failure cases check that they stay absent.
 */
#include "tarnel_app/api/account/account.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/account/tests/AccountHarness.hpp"
#include "tarnel_app/managers/account/tests/SkinImages.hpp"
#include "tarnel_repos/db/Skin.hpp"

namespace tarnel::account {
namespace {

using namespace testing;

class HeadRoute : public ::testing::Test {
protected:
    // An absent query leaves the target without a question mark, so it is a different request from
    // an empty query. The target is built before the query text is moved into the request.
    http::Response get(std::optional<std::string> query) {
        http::Request req;
        req.method = "GET";
        req.path = "/headImage";
        req.target = "/headImage" + (query ? "?" + *query : "");
        req.query = std::move(query);
        return h_.run(router_.handle(req)).response;
    }
    // Empty when no skin is stored under that id; the query itself has to succeed.
    std::optional<repos::db::skin::Data> skin_row(const std::string& id) {
        auto q = h_.app->db_client->skin().find_unique(repos::db::skin::id.equals(id));
        return *h_.run(q.exec());
    }

    // Declared before router_, which is built from h_.app: members are initialised in this order.
    AccountHarness h_;
    http::Router router_ = tarnel::api::account::mount_plain_router(h_.app);
};

// Faults in the query answer 400 and name the field, whose case counts: UUID=x leaves uuid
// missing. A query that parses but names an unknown account answers 500.
TEST_F(HeadRoute, QueryAndMissingAccount) {
    auto missing = get(std::nullopt);
    EXPECT_EQ(missing.status, 400u);
    EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `uuid`");
    EXPECT_EQ(missing.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(get("UUID=x").body, "Failed to deserialize query string: missing field `uuid`");
    EXPECT_EQ(get("uuid=x&uuid=x").body, "Failed to deserialize query string: duplicate field `uuid`");
    auto unknown = get("uuid=nobody");
    EXPECT_EQ(unknown.status, 500u);
    EXPECT_NE(unknown.body.find("attempted to get the skin for an account that does not exist in the account list: nobody"),
              std::string::npos);
}

TEST_F(HeadRoute, DefaultSkinIsFetchedOnceAndCached) {
    const std::string uuid(32, '0');  // Steve
    h_.insert(AccountHarness::offline_row(uuid));
    h_.fakes.mc.route("GET", "/SkinTemplates/steve.png", FakeResponse::text(make_skin(64, 64, kRed, kClear, kClear)));
    auto first = get("uuid=" + uuid);
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(first.header("content-type"), "application/octet-stream");
    // The skin is only 64 pixels wide, so a pixel at (70, 70) exists because the head is drawn on
    // a larger image.
    auto d = decode(Bytes(first.body.begin(), first.body.end()));
    EXPECT_EQ(d.at(70, 70), kRed);
    EXPECT_EQ(h_.row(uuid)->skin_id, "STEVE");
    EXPECT_TRUE(skin_row("STEVE").has_value());
    // Emptied so that the count covers the second request alone; zero means the stored skin was
    // used.
    h_.fakes.mc.clear_requests();
    EXPECT_EQ(get("uuid=" + uuid).status, 200u);
    EXPECT_EQ(h_.fakes.mc.request_count(), 0u);
}

TEST_F(HeadRoute, ProfileSkinOrDefaultForAMicrosoftAccount) {
    const std::string uuid = "0000000000000000000000000000000b";  // Alex
    h_.insert(AccountHarness::microsoft_row(uuid));
    h_.fakes.mc.route("GET", "/minecraft/profile",
                      FakeResponse::json(R"({"id":"x","name":"n","skins":[{"id":"mine","state":"ACTIVE","url":")" +
                                         h_.fakes.mc.url("/skins/mine.png") + R"("}]})"));
    h_.fakes.mc.route("GET", "/skins/mine.png", FakeResponse::text(make_skin(64, 64, kBlue, kClear, kClear)));
    ASSERT_EQ(get("uuid=" + uuid).status, 200u);
    EXPECT_EQ(h_.row(uuid)->skin_id, "mine");
    EXPECT_EQ(h_.fakes.mc.requests_to("/minecraft/profile").at(0).header("authorization"), "Bearer stored-access");

    // A rejected token falls back to the default skin.
    const std::string other = "1000000000000000000000000000000b";
    h_.insert(AccountHarness::microsoft_row(other));
    // Takes the place of the earlier profile answer, which would yield "mine" again.
    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(401));
    // A 64x32 skin is accepted as well as 64x64, whereas 128x128 is refused below.
    h_.fakes.mc.route("GET", "/SkinTemplates/alex.png", FakeResponse::text(make_skin(64, 32, kRed, kClear, kClear)));
    ASSERT_EQ(get("uuid=" + other).status, 200u);
    EXPECT_EQ(h_.row(other)->skin_id, "ALEX");
}

TEST_F(HeadRoute, BadDownloadsAreNotCached) {
    const std::string uuid(32, '0');
    h_.insert(AccountHarness::offline_row(uuid));
    struct Case {
        const char* name;
        FakeResponse answer;
    } cases[] = {{"status", FakeResponse::text("missing", 404)},
                 {"not an image", FakeResponse::text("<html>")},
                 {"wrong size", FakeResponse::text(make_skin(128, 128, kRed, kClear, kClear))}};
    // The cases share one account and database, so each must leave nothing stored: a skin kept by
    // one would spare the next its download.
    for (auto& c : cases) {
        h_.fakes.mc.route("GET", "/SkinTemplates/steve.png", c.answer);
        EXPECT_EQ(get("uuid=" + uuid).status, 500u) << c.name;
        EXPECT_FALSE(skin_row("STEVE").has_value()) << c.name;
        EXPECT_EQ(h_.row(uuid)->skin_id, std::nullopt) << c.name;
    }
    // A cached skin that cannot be drawn answers 500 until it is replaced.
    auto q = h_.app->db_client->skin().create("STEVE", bytes("garbage"));
    ASSERT_TRUE(h_.run(q.exec()).ok());
    EXPECT_EQ(get("uuid=" + uuid).status, 500u);
}

}  // namespace
}  // namespace tarnel::account
