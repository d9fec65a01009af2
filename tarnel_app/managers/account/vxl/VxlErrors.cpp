#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"

#include <charconv>

#include "tarnel_app/managers/account/vxl/AvatarUploadError.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/account/vxl/VxlRecords.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::account::clients {

bool valid_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

Result<std::string> bearer_value(std::string_view token) {
    std::string value = "Bearer ";
    value += token;
    if (!valid_header_value(value)) return HeaderValueError();
    return value;
}

std::uint32_t parse_retry_after(const std::optional<std::string>& value) {
    if (!value) return 0;
    std::string_view v = *value;
    for (unsigned char c : v)
        if ((c < 32 && c != '\t') || c > 126) return 0;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return 0;
    for (char c : v)
        if (c < '0' || c > '9') return 0;
    std::uint32_t out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size()) return 0;
    return out;
}

std::optional<OstrelErrorResponse> OstrelErrorResponse::parse(std::string_view body) {
    auto parsed = serde::from_str<OstrelErrorResponse>(body);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}

namespace {

using S = InstanceShareError::Kind;

struct ShareCase {
    S kind;
    std::string_view code;  // the service's code and the front-end code
    std::string_view text;
};

constexpr ShareCase kShareCases[] = {
    {S::ShareNotFound, "SHARE_NOT_FOUND", "Share not found or expired"},
    {S::QuotaExceeded, "QUOTA_EXCEEDED", "Storage quota exceeded"},
    {S::InstanceTooLarge, "INSTANCE_TOO_LARGE", "Instance is too large to share"},
    {S::MaxDownloadsExceeded, "MAX_DOWNLOADS_EXCEEDED", "Maximum downloads exceeded"},
    {S::UploadTimeout, "UPLOAD_TIMEOUT", "Upload timed out"},
    {S::UserNotVerified, "USER_NOT_VERIFIED", "Account not verified"},
    {S::TooManyActiveShares, "TOO_MANY_ACTIVE_SHARES", "Too many active shares (max 50)"},
    {S::AccountBanned, "ACCOUNT_BANNED", "Account is banned"},
    {S::ImageRejectedByModeration, "IMAGE_REJECTED_BY_MODERATION", "Image rejected by content moderation"},
    {S::ModerationUnavailable, "MODERATION_UNAVAILABLE", "Image moderation temporarily unavailable, please try again"},
    {S::ModerationRateLimited, "MODERATION_RATE_LIMITED",
     "Too many image uploads, please wait a bit before trying again"},
    {S::ImageTooLarge, "IMAGE_TOO_LARGE", "Image too large, maximum size is 5MB"},
    {S::InvalidImageFormat, "INVALID_IMAGE_FORMAT", "Invalid image format, must be PNG, JPEG, GIF, or WebP"},
};

constexpr std::string_view kShareNames[] = {
    "ShareNotFound",   "QuotaExceeded",         "InstanceTooLarge",      "MaxDownloadsExceeded",
    "UploadTimeout",   "UserNotVerified",       "TooManyActiveShares",   "AccountBanned",
    "ImageRejectedByModeration", "ModerationUnavailable", "ModerationRateLimited", "ImageTooLarge",
    "InvalidImageFormat", "InvalidHeader",     "Json",                  "Network",
    "NetworkMiddleware", "Unknown"};

std::string unknown_text(std::uint16_t status, std::string_view body) {
    return "HTTP " + std::to_string(status) + ": " + std::string(body);
}

}  // namespace

std::optional<InstanceShareError::Kind> InstanceShareError::from_code(std::string_view code) {
    for (const auto& c : kShareCases)
        if (c.code == code) return c.kind;
    return std::nullopt;
}

InstanceShareError InstanceShareError::from_response(std::uint16_t status, std::string_view body) {
    auto parsed = OstrelErrorResponse::parse(body);
    if (!parsed) return InstanceShareError(Kind::Unknown, unknown_text(status, body));
    if (auto kind = from_code(parsed->error.code)) return InstanceShareError(*kind);
    return InstanceShareError(Kind::Unknown, std::move(parsed->error.message));
}

std::string InstanceShareError::display() const {
    const auto i = static_cast<std::size_t>(kind_);
    if (i < std::size(kShareCases)) return std::string(kShareCases[i].text);
    switch (kind_) {
        case Kind::InvalidHeader: return "Invalid header: " + text_;
        case Kind::Json: return "JSON error: " + text_;
        case Kind::Network:
        case Kind::NetworkMiddleware: return "Network error: " + text_;
        default: return text_;
    }
}

std::string InstanceShareError::debug() const {
    std::string out(kShareNames[static_cast<std::size_t>(kind_)]);
    if (static_cast<std::size_t>(kind_) >= std::size(kShareCases)) out += "(\"" + text_ + "\")";
    return out;
}

std::string InstanceShareError::error_code() const {
    const auto i = static_cast<std::size_t>(kind_);
    if (i < std::size(kShareCases)) return std::string(kShareCases[i].code);
    switch (kind_) {
        case Kind::InvalidHeader: return "INVALID_HEADER";
        case Kind::Json: return "JSON_ERROR";
        case Kind::Network:
        case Kind::NetworkMiddleware: return "NETWORK_ERROR";
        default: return "UNKNOWN_ERROR";
    }
}

namespace {

using A = AvatarUploadError::Kind;


struct AvatarCase {
    A kind;
    std::string_view code;
    std::string_view text;
    std::string_view name;
};

constexpr AvatarCase kAvatarCases[] = {
    {A::ImageRejectedByModeration, "IMAGE_REJECTED_BY_MODERATION", "Image rejected by content moderation",
     "ImageRejectedByModeration"},
    {A::ModerationUnavailable, "MODERATION_UNAVAILABLE", "Image moderation temporarily unavailable, please try again",
     "ModerationUnavailable"},
    {A::ModerationRateLimited, "MODERATION_RATE_LIMITED",
     "Too many image uploads, please wait a bit before trying again", "ModerationRateLimited"},
    {A::ImageTooLarge, "IMAGE_TOO_LARGE", "Image too large, maximum size is 5MB", "ImageTooLarge"},
    {A::InvalidImageFormat, "INVALID_IMAGE_FORMAT", "Invalid image format, must be PNG or JPEG", "InvalidImageFormat"},
    {A::NoFileProvided, "NO_FILE_PROVIDED", "No file provided", "NoFileProvided"},
};

}  // namespace

AvatarUploadError AvatarUploadError::from_response(std::uint16_t status, std::string_view body) {
    auto parsed = OstrelErrorResponse::parse(body);
    if (!parsed) return AvatarUploadError(Kind::Unknown, unknown_text(status, body));
    for (const auto& c : kAvatarCases)
        if (c.code == parsed->error.code) return AvatarUploadError(c.kind);
    return AvatarUploadError(Kind::Unknown, std::move(parsed->error.message));
}

std::string AvatarUploadError::display() const {
    const auto i = static_cast<std::size_t>(kind_);
    if (i < std::size(kAvatarCases)) return std::string(kAvatarCases[i].text);
    if (kind_ == Kind::Network) return "Network error: " + text_;
    return text_;
}

std::string AvatarUploadError::debug() const {
    const auto i = static_cast<std::size_t>(kind_);
    if (i < std::size(kAvatarCases)) return std::string(kAvatarCases[i].name);
    return std::string(kind_ == Kind::Network ? "Network" : "Unknown") + "(\"" + text_ + "\")";
}

std::string AvatarUploadError::error_code() const {
    const auto i = static_cast<std::size_t>(kind_);
    if (i < std::size(kAvatarCases)) return std::string(kAvatarCases[i].code);
    return kind_ == Kind::Network ? "NETWORK_ERROR" : "UNKNOWN_ERROR";
}

}  // namespace tarnel::account::clients
