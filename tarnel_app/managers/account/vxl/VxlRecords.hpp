#pragma once
// Records exchanged with the product's account service: the user record, the
// service's error body, the request bodies of the user endpoints and the
// display-name history entry.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/describe.hpp>

#include "tarnel_core/serde/Config.hpp"

namespace tarnel::account::clients {

// The user of an account-service token. Unknown members are ignored; the four
// time-outs and the five instants are passed on as received.
struct VXLUser {
    std::string email;
    std::string microsoft_oid;
    std::string display_name;
    std::string friend_code;
    std::string profile_icon_url;
    bool has_custom_avatar = false;  // false when absent
    std::optional<std::string> microsoft_email;
    bool is_verified = false;
    bool has_pending_verification = false;
    bool has_pending_deletion_request = false;
    std::optional<std::int64_t> verification_timeout;
    std::optional<std::int64_t> deletion_timeout;
    std::optional<std::int64_t> email_change_timeout;
    std::optional<std::int64_t> display_name_change_timeout;
    std::optional<std::string> verification_timeout_at;
    std::optional<std::string> deletion_timeout_at;
    std::optional<std::string> email_change_timeout_at;
    std::optional<std::string> display_name_change_timeout_at;
    std::optional<std::string> scheduled_deletion_effective_at;
};
BOOST_DESCRIBE_STRUCT(VXLUser, (),
                      (email, microsoft_oid, display_name, friend_code, profile_icon_url, has_custom_avatar,
                       microsoft_email, is_verified, has_pending_verification, has_pending_deletion_request,
                       verification_timeout, deletion_timeout, email_change_timeout, display_name_change_timeout,
                       verification_timeout_at, deletion_timeout_at, email_change_timeout_at,
                       display_name_change_timeout_at, scheduled_deletion_effective_at))
TARNEL_SERDE_CONFIG(VXLUser, c) { c.field(&VXLUser::has_custom_avatar).use_default(); }

struct OstrelErrorBody {
    std::string code;
    std::string message;
};
BOOST_DESCRIBE_STRUCT(OstrelErrorBody, (), (code, message))

// The service's JSON error body: {"error": {"code": ..., "message": ...}}.
struct OstrelErrorResponse {
    OstrelErrorBody error;

    // None when `body` is not such an object (blanks after it are allowed).
    static std::optional<OstrelErrorResponse> parse(std::string_view body);
};
BOOST_DESCRIBE_STRUCT(OstrelErrorResponse, (), (error))

struct RegisterAccountBody {
    std::string email;
    std::string display_name;
};
BOOST_DESCRIBE_STRUCT(RegisterAccountBody, (), (email, display_name))

struct RequestEmailChangeBody {
    std::string new_email;
};
BOOST_DESCRIBE_STRUCT(RequestEmailChangeBody, (), (new_email))

struct ChangeDisplayNameBody {
    std::string new_display_name;
};
BOOST_DESCRIBE_STRUCT(ChangeDisplayNameBody, (), (new_display_name))

struct DisplayNameHistoryEntry {
    std::string display_name;
    std::chrono::system_clock::time_point changed_at;
};
BOOST_DESCRIBE_STRUCT(DisplayNameHistoryEntry, (), (display_name, changed_at))

}  // namespace tarnel::account::clients
