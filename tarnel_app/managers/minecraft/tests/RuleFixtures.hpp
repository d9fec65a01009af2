#pragma once
// Libraries and rules read from JSON, and the rule contexts (macOS and Linux,
// x86-64 and Arm64) the tests of the version lists use.

#include <string_view>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::minecraft::test {

inline pelmora::Rule rule(std::string_view json) { return serde::from_str<pelmora::Rule>(json).value(); }
inline std::vector<pelmora::Rule> rules(std::string_view json) {
    return serde::from_str<std::vector<pelmora::Rule>>(json).value();
}
inline pelmora::Library library(std::string_view json) { return serde::from_str<pelmora::Library>(json).value(); }
inline std::vector<pelmora::Library> libraries(std::string_view json) {
    return serde::from_str<std::vector<pelmora::Library>>(json).value();
}

inline const RuleContext kX86{pelmora::Os::Osx, "13.4.1"};
inline const RuleContext kArm{pelmora::Os::OsxArm64, "13.4.1"};
inline const RuleContext kLinux{pelmora::Os::Linux, "6.1.0-13-amd64"};
inline const RuleContext kLinuxArm{pelmora::Os::LinuxArm64, "6.1.0-13-arm64"};

}  // namespace tarnel::minecraft::test
