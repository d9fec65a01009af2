#pragma once
// The typed error of a profile icon upload: the service's image codes, a
// failed exchange and anything else as text, each with a front-end code.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe/enum.hpp>

#include "tarnel_app/error/FeErrorCode.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::account::clients {

class AvatarUploadError final : public ErrorValue, public FeErrorCode {
public:
    enum class Kind {
        ImageRejectedByModeration,
        ModerationUnavailable,
        ModerationRateLimited,
        ImageTooLarge,
        InvalidImageFormat,
        NoFileProvided,
        Network,  // carries the HTTP client's error text; sits on top of that error
        Unknown,  // carries the text shown
    };
    BOOST_DESCRIBE_NESTED_ENUM(Kind, ImageRejectedByModeration, ModerationUnavailable, ModerationRateLimited,
                               ImageTooLarge, InvalidImageFormat, NoFileProvided, Network, Unknown)

    explicit AvatarUploadError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

    static AvatarUploadError from_response(std::uint16_t status, std::string_view body);

    Kind kind() const { return kind_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "AvatarUploadError"; }
    std::string error_code() const override;

private:
    Kind kind_;
    std::string text_;
};

}  // namespace tarnel::account::clients
