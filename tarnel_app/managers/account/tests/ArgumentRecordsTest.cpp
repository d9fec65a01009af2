#include "tarnel_app/domain/account/ArgumentRecords.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel {
namespace {

TEST(ArgumentRecords, KeysTypesAndRedaction) {
    auto create = serde::from_str<FECreateProfile>(R"({"accessToken":"SECRET","username":"","extra":1})");
    ASSERT_TRUE(create.ok()) << create.error().display();
    EXPECT_EQ(create->access_token.expose(), "SECRET");
    EXPECT_EQ(create->username, "");
    EXPECT_EQ(serde::debug_string(*create).find("SECRET"), std::string::npos);

    struct Case {
        const char* json;
        const char* error_part;  // empty: decodes
    } java[] = {
        {R"({"profileName":"p"})", ""},
        {R"({"profileName":"p","javaId":null})", ""},
        {R"({"profileName":"p","javaId":5})", "invalid type"},
        {R"({"javaId":"j"})", "missing field `profileName`"},
        {R"({"profileName":"a","profileName":"b"})", "duplicate field `profileName`"},
    };
    for (auto& c : java) {
        auto r = serde::from_str<FEUpdateJavaProfileArgs>(c.json);
        if (!*c.error_part) {
            ASSERT_TRUE(r.ok()) << c.json;
            EXPECT_FALSE(r->java_id.has_value()) << c.json;
        } else {
            ASSERT_FALSE(r.ok()) << c.json;
            EXPECT_NE(r.error().display().find(c.error_part), std::string::npos) << r.error().display();
        }
    }
    auto icon = serde::from_str<FEUploadProfileIcon>(R"({"uuid":"u","iconpath":"x"})");
    ASSERT_FALSE(icon.ok());
    EXPECT_NE(icon.error().display().find("missing field `iconPath`"), std::string::npos);
    EXPECT_TRUE(serde::from_str<FEUploadProfileIcon>(R"({"uuid":"u","iconpath":"x","iconPath":"y"})").ok());
    EXPECT_TRUE(serde::from_str<FEChangeVxlAccountDisplayName>(R"({"uuid":"u","displayName":"d"})").ok());
    EXPECT_TRUE(serde::from_str<FERequestEmailChange>(R"({"email":"e","uuid":"u"})").ok());
    EXPECT_TRUE(serde::from_str<FECheckUsernameAvailability>(R"({"accessToken":"t","username":"n"})").ok());
}

}  // namespace
}  // namespace tarnel
