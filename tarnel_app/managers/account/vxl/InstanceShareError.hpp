#pragma once
// The typed error of the instance-share operations: the service's error codes,
// each with a fixed text and front-end code, and the local failures of a request.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe/enum.hpp>

#include "tarnel_app/error/FeErrorCode.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::account::clients {

class InstanceShareError final : public ErrorValue, public FeErrorCode {
public:
    enum class Kind {
        ShareNotFound,
        QuotaExceeded,
        InstanceTooLarge,
        MaxDownloadsExceeded,
        UploadTimeout,
        UserNotVerified,
        TooManyActiveShares,
        AccountBanned,
        ImageRejectedByModeration,
        ModerationUnavailable,
        ModerationRateLimited,
        ImageTooLarge,
        InvalidImageFormat,
        InvalidHeader,      // carries the header-value error's text
        Json,               // carries the JSON error's text
        Network,            // a dedicated client's failure or an unreadable success answer
        NetworkMiddleware,  // a failure of the shared client
        Unknown,            // carries the text shown
    };
    BOOST_DESCRIBE_NESTED_ENUM(Kind, ShareNotFound, QuotaExceeded, InstanceTooLarge, MaxDownloadsExceeded, UploadTimeout,
                               UserNotVerified, TooManyActiveShares, AccountBanned, ImageRejectedByModeration,
                               ModerationUnavailable, ModerationRateLimited, ImageTooLarge, InvalidImageFormat,
                               InvalidHeader, Json, Network, NetworkMiddleware, Unknown)

    explicit InstanceShareError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

    // The service's error body selects the variant by its code; anything else
    // is Unknown with "HTTP <status>: <body>" (or the body's own message).
    static InstanceShareError from_response(std::uint16_t status, std::string_view body);
    // The variant of a service code; Unknown for codes it does not know.
    static std::optional<Kind> from_code(std::string_view code);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "InstanceShareError"; }
    std::string error_code() const override;

private:
    Kind kind_;
    std::string text_;
};

}  // namespace tarnel::account::clients
