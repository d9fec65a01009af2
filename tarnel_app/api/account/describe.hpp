#pragma once
// What the type descriptions of the account procedures need beyond the serde
// declarations: the records written as variants of their union and the fields
// the bindings may leave out.

#include "tarnel_app/api/account/types.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"

namespace tarnel::rpc {

template <>
inline constexpr bool record_variant<api::account::MicrosoftAccount> = true;
template <>
inline constexpr bool record_variant<api::account::WaitingForBrowser> = true;
template <>
inline constexpr bool record_variant<api::account::NeedsProfileCreation> = true;

// Left out when there is no Xbox failure.
template <>
struct OptionalFields<api::account::EnrollmentError> {
    static constexpr std::array<std::string_view, 1> names{"xboxError"};
};

}  // namespace tarnel::rpc
