#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/account/vxl/AvatarUploadError.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/account/vxl/Multipart.hpp"
#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"

namespace tarnel::account::clients {
namespace {

std::string error_body(std::string_view code, std::string_view message = "service says no") {
    return R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + R"("}})";
}

TEST(InstanceShareErrors, ServiceAnswersBecomeCodedErrors) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string display;
        std::string code;
    } cases[] = {
        {409, error_body("TOO_MANY_ACTIVE_SHARES"), "Too many active shares (max 50)", "TOO_MANY_ACTIVE_SHARES"},
        {200, error_body("QUOTA_EXCEEDED"), "Storage quota exceeded", "QUOTA_EXCEEDED"},
        {404, error_body("SHARE_NOT_FOUND"), "Share not found or expired", "SHARE_NOT_FOUND"},
        {400, error_body("INVALID_IMAGE_FORMAT"), "Invalid image format, must be PNG, JPEG, GIF, or WebP",
         "INVALID_IMAGE_FORMAT"},
        // A code it does not know, or one in another case: the service's own message.
        {400, error_body("too_many_active_shares", "slow down"), "slow down", "UNKNOWN_ERROR"},
        {400, error_body("SOMETHING_NEW", "new thing"), "new thing", "UNKNOWN_ERROR"},
        // Extra members at both levels are ignored.
        {403, R"({"error":{"code":"ACCOUNT_BANNED","message":"m","extra":1},"trace":"x"})", "Account is banned",
         "ACCOUNT_BANNED"},
        // Not the service's error object: the status and the whole body.
        {404, R"({"error":{"code":"SHARE_NOT_FOUND"}})", R"(HTTP 404: {"error":{"code":"SHARE_NOT_FOUND"}})",
         "UNKNOWN_ERROR"},
        {502, "", "HTTP 502: ", "UNKNOWN_ERROR"},
        {500, "<html>oops</html>", "HTTP 500: <html>oops</html>", "UNKNOWN_ERROR"},
        {400, error_body("SHARE_NOT_FOUND") + " x", "HTTP 400: " + error_body("SHARE_NOT_FOUND") + " x",
         "UNKNOWN_ERROR"},
    };
    for (const auto& c : cases) {
        auto e = InstanceShareError::from_response(c.status, c.body);
        EXPECT_EQ(e.display(), c.display) << c.body;
        EXPECT_EQ(e.error_code(), c.code) << c.body;
    }
    EXPECT_EQ(InstanceShareError(InstanceShareError::Kind::Network, "x").error_code(), "NETWORK_ERROR");
    EXPECT_EQ(InstanceShareError(InstanceShareError::Kind::NetworkMiddleware, "x").error_code(), "NETWORK_ERROR");
    EXPECT_EQ(InstanceShareError(InstanceShareError::Kind::InvalidHeader, "failed to parse header value").display(),
              "Invalid header: failed to parse header value");
    EXPECT_EQ(InstanceShareError(InstanceShareError::Kind::Json, "x").error_code(), "JSON_ERROR");
}

TEST(AvatarUploadErrors, ServiceAnswersBecomeCodedErrors) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string display;
        std::string code;
    } cases[] = {
        {400, error_body("IMAGE_TOO_LARGE"), "Image too large, maximum size is 5MB", "IMAGE_TOO_LARGE"},
        {200, error_body("NO_FILE_PROVIDED"), "No file provided", "NO_FILE_PROVIDED"},
        {400, error_body("INVALID_IMAGE_FORMAT"), "Invalid image format, must be PNG or JPEG", "INVALID_IMAGE_FORMAT"},
        {422, error_body("IMAGE_REJECTED_BY_MODERATION"), "Image rejected by content moderation",
         "IMAGE_REJECTED_BY_MODERATION"},
        {400, error_body("image_too_large", "lower case"), "lower case", "UNKNOWN_ERROR"},
        {413, "<html>too big</html>", "HTTP 413: <html>too big</html>", "UNKNOWN_ERROR"},
        {400, "", "HTTP 400: ", "UNKNOWN_ERROR"},
    };
    for (const auto& c : cases) {
        auto e = AvatarUploadError::from_response(c.status, c.body);
        EXPECT_EQ(e.display(), c.display) << c.body;
        EXPECT_EQ(e.error_code(), c.code) << c.body;
    }
}

TEST(RetryAfter, WholeSecondsOrZero) {
    struct Case {
        std::optional<std::string> value;
        std::uint32_t seconds;
    } cases[] = {{"120", 120},       {"+7", 7},        {"0120", 120},        {"4294967295", 4294967295u},
                 {std::nullopt, 0},  {"-5", 0},        {" 120", 0},          {"1.5", 0},
                 {"120s", 0},        {"4294967296", 0}, {"+", 0},            {"", 0},
                 {"Wed, 21 Oct 2026 07:28:00 GMT", 0},  {"12\x01", 0}};
    for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.seconds) << c.value.value_or("<none>");
}

TEST(BearerValue, RefusesControlBytes) {
    EXPECT_EQ(*bearer_value(""), "Bearer ");
    EXPECT_EQ(*bearer_value("a\tb\x80\xff"), "Bearer a\tb\x80\xff");
    for (const std::string& bad : std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3), "a\x7f", "a\x1f"}) {
        auto v = bearer_value(bad);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().display(), "failed to parse header value");
    }
}

TEST(VxlEmailLine, ControlCharactersAreNeverAnnounced) {
    EXPECT_EQ(vxl_email_line(std::nullopt), "_VXL_ACCOUNT_EMAIL_:");
    EXPECT_EQ(vxl_email_line("alice@example.com"), "_VXL_ACCOUNT_EMAIL_:alice@example.com");
    EXPECT_EQ(vxl_email_line("j\xc3\xbcrgen@example.com"), "_VXL_ACCOUNT_EMAIL_:j\xc3\xbcrgen@example.com");
    for (const std::string& hostile : std::vector<std::string>{"a@b.c\n_STATUS_:READY|1|x", "a@b.c\r_DRPC_:INIT", "a@b.c\x1b[2J", "a@b.c\x7f",
                                std::string("a@b.c\0x", 7), "a@b.c\xc2\x85x", "a@b.c\xe2\x80\xa8x", "a@b.c\xe2\x80\xa9x"}) {
        EXPECT_EQ(vxl_email_line(hostile), "_VXL_ACCOUNT_EMAIL_:") << hostile;
    }
}

TEST(Multipart, OnePartWithItsMediaType) {
    EXPECT_EQ(media_type_for("/x/icon.PNG"), "image/png");
    EXPECT_EQ(media_type_for("/x/photo.jpeg"), "image/jpeg");
    EXPECT_EQ(media_type_for("/x/photo.jpg"), "image/jpeg");
    EXPECT_EQ(media_type_for("/x/noext"), "application/octet-stream");
    EXPECT_EQ(media_type_for("/x/.hidden"), "application/octet-stream");
    EXPECT_EQ(media_type_for("/x/a.unknownext"), "application/octet-stream");

    auto form = multipart_file_part("avatar", std::string("a\"b.png"), "image/png", "DATA");
    const auto boundary = form.content_type.substr(form.content_type.find("boundary=") + 9);
    EXPECT_TRUE(form.content_type.starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(form.body, "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"a%22b.png\"\r\n"
                             "Content-Type: image/png\r\n\r\nDATA\r\n--" +
                             boundary + "--\r\n");
}

}  // namespace
}  // namespace tarnel::account::clients
