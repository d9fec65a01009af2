#include "tarnel_app/managers/account/skin/SkinManager.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/api/account/account.hpp"
#include "tarnel_app/managers/account/tests/AccountHarness.hpp"
#include "tarnel_repos/db/Skin.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace tarnel::account {
namespace {

using namespace std::chrono_literals;
using testing::AccountHarness;
using testing::FakeResponse;

using Pixel = std::array<std::uint8_t, 4>;

void append(void* ctx, void* data, int size) {
    auto* out = static_cast<std::string*>(ctx);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A skin with one colour per region of interest; everything else transparent.
std::string make_skin(int w, int h, Pixel face, Pixel hat_front, Pixel hat_back) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
    auto fill = [&](int x0, int y0, Pixel c) {
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x0 + 8; ++x) std::copy(c.begin(), c.end(), &px[(static_cast<std::size_t>(y) * w + x) * 4]);
    };
    fill(8, 8, face);
    fill(40, 8, hat_front);
    fill(56, 8, hat_back);
    std::string png;
    stbi_write_png_to_func(append, &png, w, h, 4, px.data(), w * 4);
    return png;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Decoded {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    Pixel at(int x, int y) const {
        const auto* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Decoded decode(const Bytes& png) {
    Decoded d;
    int n = 0;
    auto* p = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &d.w, &d.h, &n, 4);
    d.px.assign(p, p + static_cast<std::size_t>(d.w) * d.h * 4);
    stbi_image_free(p);
    return d;
}

constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0}, kHalfGreen{0, 255, 0, 128};

TEST(StitchHead, LayersAndScale) {
    auto head = stitch_head(bytes(make_skin(64, 64, kRed, kClear, kBlue)));
    ASSERT_TRUE(head.ok()) << head.error().display();
    auto d = decode(*head);
    ASSERT_EQ(d.w, 144);
    ASSERT_EQ(d.h, 144);
    EXPECT_EQ(d.at(1, 1), kClear);      // outside the hat back
    EXPECT_EQ(d.at(5, 5), kBlue);       // the 4-pixel frame of the hat back
    EXPECT_EQ(d.at(8, 8), kRed);        // the face fills the 128×128 centre
    EXPECT_EQ(d.at(135, 135), kRed);
    EXPECT_EQ(d.at(137, 137), kBlue);
    EXPECT_EQ(d.at(141, 141), kClear);

    // A half-transparent hat front is blended over the face.
    auto hat = decode(*stitch_head(bytes(make_skin(64, 32, kRed, kHalfGreen, kClear))));
    const auto p = hat.at(70, 70);
    EXPECT_EQ(p[3], 255);
    EXPECT_NEAR(p[0], 127, 2);
    EXPECT_NEAR(p[1], 128, 2);
    EXPECT_EQ(hat.at(1, 1), kHalfGreen);

    EXPECT_EQ(stitch_head(bytes(make_skin(128, 128, kRed, kClear, kClear))).error().display(),
              "cannot stitch head from unsupported skin image");
    EXPECT_FALSE(stitch_head(bytes("not an image")).ok());
    EXPECT_FALSE(stitch_head({}).ok());
}

TEST(DefaultSkin, FromTheUuid) {
    const std::string zeros(32, '0');
    struct Case {
        std::string uuid;
        DefaultSkin skin;
    } cases[] = {
        {zeros, DefaultSkin::Steve},
        {zeros.substr(0, 31) + "1", DefaultSkin::Alex},
        {"0000000100000000000000000000000" "1", DefaultSkin::Steve},
        {zeros.substr(0, 31) + "a", DefaultSkin::Steve},
        {zeros.substr(0, 31) + "b", DefaultSkin::Alex},
        {zeros.substr(0, 31) + "B", DefaultSkin::Steve},
        {"00000000-0000-0000-0000-000000000001", DefaultSkin::Steve},
    };
    for (auto& c : cases) EXPECT_EQ(default_skin_from_uuid(c.uuid), c.skin) << c.uuid;
    EXPECT_EQ(make_api_skin(DefaultSkin::Alex, "https://assets/"), (api::SkinRef{"ALEX", "https://assets/SkinTemplates/alex.png"}));
}

class HeadRoute : public ::testing::Test {
protected:
    http::Response get(std::optional<std::string> query) {
        http::Request req;
        req.method = "GET";
        req.path = "/headImage";
        req.target = "/headImage" + (query ? "?" + *query : "");
        req.query = std::move(query);
        return h_.run(router_.handle(req)).response;
    }
    std::optional<repos::db::skin::Data> skin_row(const std::string& id) {
        auto q = h_.app->db_client->skin().find_unique(repos::db::skin::id.equals(id));
        return *h_.run(q.exec());
    }

    AccountHarness h_;
    http::Router router_ = tarnel::api::account::mount_plain_router(h_.app);
};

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
    auto d = decode(Bytes(first.body.begin(), first.body.end()));
    EXPECT_EQ(d.at(70, 70), kRed);
    EXPECT_EQ(h_.row(uuid)->skin_id, "STEVE");
    EXPECT_TRUE(skin_row("STEVE").has_value());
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
    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(401));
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
