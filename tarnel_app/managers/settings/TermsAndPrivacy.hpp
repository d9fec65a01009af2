#pragma once
// The checksum of the latest terms the user must consent to, from the product's web services.

#include <chrono>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::settings {

struct TermsAndPrivacy {
    // GET <base>/v1/latest_consent_checksum; the whole body on status 200.
    // Bounded by `limit`: a request that does not end in time is a failure.
    static rt::Task<Result<std::string>> get_latest_consent_sha(std::string base_api,
                                                               std::chrono::milliseconds limit = std::chrono::seconds(5));
};

}  // namespace tarnel::settings
