#include "tarnel_app/managers/account/skin/SkinManager.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/account/tests/SkinImages.hpp"

namespace tarnel::account {
namespace {

using namespace testing;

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
    EXPECT_EQ(make_api_skin(DefaultSkin::Alex, "https://assets/"), (clients::SkinRef{"ALEX", "https://assets/SkinTemplates/alex.png"}));
}

}  // namespace
}  // namespace tarnel::account
