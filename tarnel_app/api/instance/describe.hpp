#pragma once
// What the type descriptions of the instance procedures need beyond the serde
// declarations: the types with a text form of their own, the fields the
// bindings may leave out and the record variants.

#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/instance/transfer.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/ShaderLoader.hpp"

namespace tarnel::rpc {

// Declared once for the manager or the configuration file, described under the
// names of the instance procedures.
template <>
inline constexpr std::string_view wire_name<domain::JavaOverride> = "FEJavaOverride";
template <>
inline constexpr std::string_view wire_name<::tarnel::instance::InvalidConfiguration> = "InvalidListInstance";

template <>
inline constexpr bool record_variant<api::instance::LaunchInactive> = true;
template <>
inline constexpr bool record_variant<api::instance::LaunchRunning> = true;
template <>
inline constexpr bool record_variant<::tarnel::instance::LoaderPresent> = true;
template <>
inline constexpr bool record_variant<::tarnel::instance::RecommendLoader> = true;
template <>
inline constexpr bool record_variant<::tarnel::instance::RequiresModloader> = true;

// Absent, null and a number are three different changes.
template <>
struct Describer<api::instance::DownloadLimitChange> {
    static TypeDesc describe(TypeRegistry&) {
        return TypeDesc::nullable(TypeDesc::nullable(TypeDesc::primitive("i32")));
    }
};

template <>
struct OptionalFields<api::instance::FEWaitForShareInstanceArgs> {
    static constexpr std::array<std::string_view, 1> names{"instanceId"};
};
template <>
struct OptionalFields<api::instance::FEUpdateShareArgs> {
    static constexpr std::array<std::string_view, 1> names{"title"};
};
template <>
struct OptionalFields<api::instance::FEReportShareArgs> {
    static constexpr std::array<std::string_view, 1> names{"reason"};
};

template <>
inline constexpr bool record_variant<api::instance::ExploreFile> = true;

}  // namespace tarnel::rpc
