#pragma once
// The managed Java procedures' wire types: the vendors, systems and
// architectures to choose from, a vendor's packages, the setup of one and its progress.

#include <map>
#include <string>
#include <vector>

#include "tarnel_app/managers/java/ManagedJava.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

namespace tarnel::api::java {

// The manager's types that the wire writes as they are (named below for the
// descriptions): "azul"; "windows", "linux", "macOs"; "x64", "x86", "arm32", "arm64".
using FEVendor = tarnel::java::ManagedJavaVendor;
using FEManagedJavaOs = domain::java::JavaOs;
using FEManagedJavaArch = domain::java::JavaArch;
using FEManagedJavaSetupArgs = tarnel::java::ManagedJavaSetup;
using FEManagedJavaSetupProgress = tarnel::java::ManagedJavaSetupProgress;

// The package's version as text.
struct FEManagedJavaVersion {
    std::string id;
    std::string name;
    std::string download_url;
    std::string java_version;
};
TARNEL_DESCRIBE_STRUCT(FEManagedJavaVersion, (), (id, name, download_url, java_version))
TARNEL_SERDE_CONFIG(FEManagedJavaVersion, c) { c.rename_all(serde::Case::Camel); }

// Travels as its map alone.
struct FEManagedJavaArchMap {
    std::map<FEManagedJavaArch, std::vector<FEManagedJavaVersion>> map;
};
TARNEL_DESCRIBE_STRUCT(FEManagedJavaArchMap, (), (map))
TARNEL_SERDE_CONFIG(FEManagedJavaArchMap, c) { c.transparent(); }

struct FEManagedJavaOsMap {
    std::map<FEManagedJavaOs, FEManagedJavaArchMap> map;
};
TARNEL_DESCRIBE_STRUCT(FEManagedJavaOsMap, (), (map))
TARNEL_SERDE_CONFIG(FEManagedJavaOsMap, c) { c.transparent(); }

// The conversion leaf of a package's version: its text.
struct VersionText {
    std::string operator()(const domain::java::JavaVersion& v) const { return v.to_string(); }
};
inline constexpr VersionText version_text{};

}  // namespace tarnel::api::java

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEVendor, "FEVendor")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEManagedJavaOs, "FEManagedJavaOs")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEManagedJavaArch, "FEManagedJavaArch")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEManagedJavaSetupArgs, "FEManagedJavaSetupArgs")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEManagedJavaSetupProgress, "FEManagedJavaSetupProgress")
