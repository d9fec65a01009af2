#pragma once
// The branding the service sets at start-up, for the test executables whose
// tests read version documents holding its placeholder. The first read of the
// branding fixes it for the process, so it is set before the first test runs,
// whatever the order of the tests; once per executable, at namespace scope:
//
//   const auto* const kBranding = tarnel::testing::register_service_branding();

#include <gtest/gtest.h>

#include "pelmora/Branding.hpp"

namespace tarnel::testing {

inline ::testing::Environment* register_service_branding() {
    struct SetBranding final : ::testing::Environment {
        void SetUp() override { (void)pelmora::set_branding(pelmora::Branding::make("vexlar")); }
    };
    return ::testing::AddGlobalTestEnvironment(new SetBranding);
}

}  // namespace tarnel::testing
