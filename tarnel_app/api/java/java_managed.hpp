#pragma once
// The managed Java procedures' wire types and bodies: the vendors, systems and
// architectures to choose from, a vendor's packages, the setup of one and its progress.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/java/ManagedJavaService.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api::java {

enum class FEVendor { Azul };
TARNEL_DESCRIBE_ENUM(FEVendor, Azul)
TARNEL_SERDE_CONFIG(FEVendor, c) { c.rename_all(serde::Case::Lower); }

// "windows", "linux", "macOs".
enum class FEManagedJavaOs { Windows, Linux, MacOs };
TARNEL_DESCRIBE_ENUM(FEManagedJavaOs, Windows, Linux, MacOs)
TARNEL_SERDE_CONFIG(FEManagedJavaOs, c) { c.rename_all(serde::Case::Camel); }

// "x64", "x86", "arm32", "arm64".
enum class FEManagedJavaArch { X64, X86, Arm32, Arm64 };
TARNEL_DESCRIBE_ENUM(FEManagedJavaArch, X64, X86, Arm32, Arm64)
TARNEL_SERDE_CONFIG(FEManagedJavaArch, c) { c.rename_all(serde::Case::Lower); }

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

struct FEManagedJavaSetupArgs {
    FEManagedJavaOs os = FEManagedJavaOs::Linux;
    FEManagedJavaArch arch = FEManagedJavaArch::X64;
    FEVendor vendor = FEVendor::Azul;
    std::string id;
};
TARNEL_DESCRIBE_STRUCT(FEManagedJavaSetupArgs, (), (os, arch, vendor, id))

enum class FEManagedJavaSetupProgressKind { Idle, Downloading, Extracting, Done };
TARNEL_DESCRIBE_ENUM(FEManagedJavaSetupProgressKind, Idle, Downloading, Extracting, Done)
TARNEL_SERDE_CONFIG(FEManagedJavaSetupProgressKind, c) { c.rename_all(serde::Case::Lower); }
// "idle", {"downloading": [bytes, total]}, {"extracting": [index, count]}, "done";
// the counts as decimal texts, exact above the range of a JSON number.
struct FEManagedJavaSetupProgress
    : serde::Sum<FEManagedJavaSetupProgressKind, serde::Unit, std::tuple<std::string, std::string>,
                 std::tuple<std::string, std::string>, serde::Unit> {
    using Sum::Sum;
};

FEManagedJavaVersion to_wire(const tarnel::java::ManagedJavaVersion& v);
FEManagedJavaSetupProgress to_wire(const tarnel::java::Step& step);
FEManagedJavaOsMap to_wire(const tarnel::java::ManagedJavaOsMap& map);
domain::java::JavaOs from_wire(FEManagedJavaOs os);
domain::java::JavaArch from_wire(FEManagedJavaArch arch);

// The bodies of java.getManagedVersionsByVendor, java.setupManagedJava and
// java.getSetupManagedJavaProgress.
rt::Task<Result<FEManagedJavaOsMap>> get_managed_versions_by_vendor(AppHandle app, FEVendor vendor);
rt::Task<Result<std::string>> setup_managed_java(AppHandle app, FEManagedJavaSetupArgs args);
rt::Task<Result<FEManagedJavaSetupProgress>> get_setup_managed_java_progress(AppHandle app);

}  // namespace tarnel::api::java
