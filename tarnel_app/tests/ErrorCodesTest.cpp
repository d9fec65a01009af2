#include "tarnel_app/error/FeErrorCode.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <boost/describe/enum.hpp>
#include <boost/mp11/algorithm.hpp>

#include "tarnel_app/managers/account/vxl/AvatarUploadError.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"

namespace tarnel {
namespace {

// The codes the UI recognises, by the error type that carries them.
const std::map<std::string, std::set<std::string>> kUiCodes = {
    {"InstanceShareError",
     {"SHARE_NOT_FOUND", "QUOTA_EXCEEDED", "INSTANCE_TOO_LARGE", "MAX_DOWNLOADS_EXCEEDED", "UPLOAD_TIMEOUT",
      "USER_NOT_VERIFIED", "TOO_MANY_ACTIVE_SHARES", "ACCOUNT_BANNED", "IMAGE_REJECTED_BY_MODERATION",
      "MODERATION_UNAVAILABLE", "MODERATION_RATE_LIMITED", "IMAGE_TOO_LARGE", "INVALID_IMAGE_FORMAT", "INVALID_HEADER",
      "JSON_ERROR", "NETWORK_ERROR", "UNKNOWN_ERROR"}},
    {"AvatarUploadError",
     {"IMAGE_REJECTED_BY_MODERATION", "MODERATION_UNAVAILABLE", "MODERATION_RATE_LIMITED", "IMAGE_TOO_LARGE",
      "INVALID_IMAGE_FORMAT", "NO_FILE_PROVIDED", "NETWORK_ERROR", "UNKNOWN_ERROR"}},
    {"InsufficientMemoryError", {"INSUFFICIENT_MEMORY"}},
    {"EulaNotAcceptedError", {"EULA_NOT_ACCEPTED"}},
};

// The code of every kind of `E`, by the kinds its declaration describes.
template <class E>
std::map<std::string, std::string> codes_of_every_kind() {
    std::map<std::string, std::string> out;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<typename E::Kind>>(
        [&](auto kind) { out[kind.name] = E(kind.value, "text").error_code(); });
    return out;
}

// Every code the service gives an error the UI sees is one the UI knows for
// that error type: each kind of the share and avatar errors as they declare
// them, and the types of one code.
TEST(ErrorCodes, EveryCodeTheServiceCanSendIsOneTheUiKnows) {
    std::map<std::string, std::map<std::string, std::string>> sent = {
        {"InstanceShareError", codes_of_every_kind<account::clients::InstanceShareError>()},
        {"AvatarUploadError", codes_of_every_kind<account::clients::AvatarUploadError>()},
        {"InsufficientMemoryError", {{"", launch::InsufficientMemoryError(domain::InstanceId{1}, 8192, 4096).error_code()}}},
        {"EulaNotAcceptedError", {{"", server::EulaNotAcceptedError(domain::server::ServerId{1}).error_code()}}},
    };
    EXPECT_EQ(sent["InstanceShareError"].size(), 18u);
    EXPECT_EQ(sent["AvatarUploadError"].size(), 8u);
    for (const auto& [type, kinds] : sent) {
        const auto& known = kUiCodes.at(type);
        std::set<std::string> given;
        for (const auto& [kind, code] : kinds) {
            EXPECT_TRUE(known.contains(code)) << type << " " << kind << " gives " << code << ", which the UI does not know";
            given.insert(code);
        }
        // And each code the UI waits for is one the service can give.
        EXPECT_EQ(given, known) << type;
    }
}

}  // namespace
}  // namespace tarnel
