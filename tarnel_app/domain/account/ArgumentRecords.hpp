/*
 * Holds request arguments as plain typed structs that the serde layer fills from JSON. Each struct
 * is followed by a describe macro listing its members, and those with a multi-word member also get
 * a config that turns snake_case names into camelCase keys, so display_name is read from
 * displayName. The structs check nothing themselves: an empty or malformed email, uuid or path is
 * held as it came.
 */
#pragma once
// JSON argument records of the account, product-account and Java procedures.
// Every key is required unless optional; unknown keys are skipped; tokens are
// Secret so a logged argument never shows one.

#include <optional>
#include <string>

#include <boost/describe.hpp>

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Secret.hpp"

namespace tarnel {

struct FERegisterAccount {
    std::string email;
    std::string display_name;
    std::string uuid;
};
// Reflection sees just the members listed here, so a new field must be added to this list as well
// as to the struct.
TARNEL_DESCRIBE_STRUCT(FERegisterAccount, (), (email, display_name, uuid))
TARNEL_SERDE_CONFIG(FERegisterAccount, c) { c.rename_all(serde::Case::Camel); }

struct FERequestEmailChange {
    std::string email;
    std::string uuid;
};
// Needs no renaming config, since email and uuid are spelled the same in both cases; a member with
// an underscore would need one.
TARNEL_DESCRIBE_STRUCT(FERequestEmailChange, (), (email, uuid))

struct FECheckUsernameAvailability {
    Secret<std::string> access_token;
    std::string username;
};
TARNEL_DESCRIBE_STRUCT(FECheckUsernameAvailability, (), (access_token, username))
TARNEL_SERDE_CONFIG(FECheckUsernameAvailability, c) { c.rename_all(serde::Case::Camel); }

struct FECreateProfile {
    Secret<std::string> access_token;
    std::string username;
};
TARNEL_DESCRIBE_STRUCT(FECreateProfile, (), (access_token, username))
TARNEL_SERDE_CONFIG(FECreateProfile, c) { c.rename_all(serde::Case::Camel); }

struct FEUploadProfileIcon {
    std::string uuid;
    std::string icon_path;
};
TARNEL_DESCRIBE_STRUCT(FEUploadProfileIcon, (), (uuid, icon_path))
TARNEL_SERDE_CONFIG(FEUploadProfileIcon, c) { c.rename_all(serde::Case::Camel); }

struct FEChangeVxlAccountDisplayName {
    std::string uuid;
    std::string display_name;
};
TARNEL_DESCRIBE_STRUCT(FEChangeVxlAccountDisplayName, (), (uuid, display_name))
TARNEL_SERDE_CONFIG(FEChangeVxlAccountDisplayName, c) { c.rename_all(serde::Case::Camel); }

struct FEUpdateJavaProfileArgs {
    std::string profile_name;
    // An absent id stays nullopt, which is distinct from an empty string that was sent.
    std::optional<std::string> java_id;
};
TARNEL_DESCRIBE_STRUCT(FEUpdateJavaProfileArgs, (), (profile_name, java_id))
TARNEL_SERDE_CONFIG(FEUpdateJavaProfileArgs, c) { c.rename_all(serde::Case::Camel); }

struct FECreateJavaProfileArgs {
    std::string profile_name;
    std::optional<std::string> java_id;
};
TARNEL_DESCRIBE_STRUCT(FECreateJavaProfileArgs, (), (profile_name, java_id))
TARNEL_SERDE_CONFIG(FECreateJavaProfileArgs, c) { c.rename_all(serde::Case::Camel); }

}  // namespace tarnel
