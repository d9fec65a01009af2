#pragma once
// Records read from (and written to) the sign-in services, the Xbox refusal
// kinds and the profile errors. Every token field is a Secret (redacted debug form).

#include <cstdint>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Secret.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::account::clients {

using Token = Secret<std::string>;

struct DeviceCodeResponse {
    std::string user_code;
    Token device_code;
    std::string verification_uri;
    std::int64_t expires_in = 0;
    std::uint32_t interval = 0;
};
BOOST_DESCRIBE_STRUCT(DeviceCodeResponse, (), (user_code, device_code, verification_uri, expires_in, interval))

struct BadRequestError {
    std::string error;
};
BOOST_DESCRIBE_STRUCT(BadRequestError, (), (error))

// The token endpoint's answer; `RefreshResponse` and `TokenResponse` share it.
struct MsAuthResponse {
    Token access_token;
    Token id_token;
    Token refresh_token;
    std::int64_t expires_in = 0;
};
BOOST_DESCRIBE_STRUCT(MsAuthResponse, (), (access_token, id_token, refresh_token, expires_in))
using RefreshResponse = MsAuthResponse;
using TokenResponse = MsAuthResponse;

struct XblToken {
    Token token;
};
BOOST_DESCRIBE_STRUCT(XblToken, (), (token))
TARNEL_SERDE_CONFIG(XblToken, c) { c.rename_all(serde::Case::Pascal); }

struct Xui {
    std::string uhs;
};
BOOST_DESCRIBE_STRUCT(Xui, (), (uhs))

struct DisplayClaims {
    std::vector<Xui> xui;
};
BOOST_DESCRIBE_STRUCT(DisplayClaims, (), (xui))

struct XstsToken {
    Token token;
    DisplayClaims display_claims;
};
BOOST_DESCRIBE_STRUCT(XstsToken, (), (token, display_claims))
TARNEL_SERDE_CONFIG(XstsToken, c) { c.rename_all(serde::Case::Pascal); }

struct XstsError {
    std::uint32_t xerr = 0;
};
BOOST_DESCRIBE_STRUCT(XstsError, (), (xerr))
TARNEL_SERDE_CONFIG(XstsError, c) { c.field(&XstsError::xerr).rename("XErr"); }

struct McAuthResponse {
    Token access_token;
    std::int64_t expires_in = 0;
};
BOOST_DESCRIBE_STRUCT(McAuthResponse, (), (access_token, expires_in))

struct ProfileSkin {
    std::string id;
    std::string state;
    std::string url;
};
BOOST_DESCRIBE_STRUCT(ProfileSkin, (), (id, state, url))

struct McProfileResponse {
    std::string id;
    std::string name;
    std::vector<ProfileSkin> skins;
};
BOOST_DESCRIBE_STRUCT(McProfileResponse, (), (id, name, skins))

struct AvailabilityResponse {
    std::string status;
};
BOOST_DESCRIBE_STRUCT(AvailabilityResponse, (), (status))

struct CreateProfileRequest {
    std::string profile_name;
};
BOOST_DESCRIBE_STRUCT(CreateProfileRequest, (), (profile_name))
TARNEL_SERDE_CONFIG(CreateProfileRequest, c) { c.rename_all(serde::Case::Camel); }

enum class XboxErrorKind { NoAccount, XboxServicesBanned, AdultVerificationRequired, ChildAccount, Unknown };
TARNEL_DESCRIBE_ENUM(XboxErrorKind, NoAccount, XboxServicesBanned, AdultVerificationRequired, ChildAccount, Unknown)
TARNEL_SERDE_CONFIG(XboxErrorKind, c) { c.rename_all(serde::Case::Camel); }

// Why Xbox Live refused the account; `Unknown` keeps the XErr code.
struct XboxError : serde::Sum<XboxErrorKind, serde::Unit, serde::Unit, serde::Unit, serde::Unit, std::uint32_t> {
    using Sum::Sum;
    static XboxError from_xerr(std::uint32_t xerr);
    // The user-facing steps, in display order.
    std::vector<std::string> recovery_steps() const;
    bool operator==(const XboxError& o) const;
};

enum class UsernameAvailability { Available, Taken, Notallowed };
TARNEL_DESCRIBE_ENUM(UsernameAvailability, Available, Taken, Notallowed)
TARNEL_SERDE_CONFIG(UsernameAvailability, c) { c.rename_all(serde::Case::Lower); }

UsernameAvailability availability_from_status(std::string_view status);

// The two profile answers that mean something for the account.
class GetProfileError final : public ErrorValue {
public:
    enum class Kind { GameProfileMissing, AuthTokenInvalid };
    explicit GetProfileError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    std::string display() const override;
    std::string_view type_name() const override { return "GetProfileError"; }
    bool operator==(const GetProfileError& o) const { return kind_ == o.kind_; }

private:
    Kind kind_;
};

}  // namespace tarnel::account::clients
