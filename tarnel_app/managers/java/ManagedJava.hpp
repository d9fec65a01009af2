#pragma once
// The managed Java runtimes as the UI asks for them: a vendor's packages, the
// setup of one through the manager's managed Java service, and its progress.

#include <string>
#include <tuple>

#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/ManagedJavaService.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::java {

// A package to set up: its system, architecture, vendor and the vendor's package id.
struct ManagedJavaSetup {
    domain::java::JavaOs os = domain::java::JavaOs::Linux;
    domain::java::JavaArch arch = domain::java::JavaArch::X86_64;
    ManagedJavaVendor vendor = ManagedJavaVendor::Azul;
    std::string id;
};
TARNEL_DESCRIBE_STRUCT(ManagedJavaSetup, (), (os, arch, vendor, id))

enum class ManagedJavaSetupProgressKind { Idle, Downloading, Extracting, Done };
TARNEL_DESCRIBE_ENUM(ManagedJavaSetupProgressKind, Idle, Downloading, Extracting, Done)
TARNEL_SERDE_CONFIG(ManagedJavaSetupProgressKind, c) { c.rename_all(serde::Case::Lower); }
// A `Step` as the UI reads it: "idle", {"downloading": [bytes, total]},
// {"extracting": [index, count]}, "done"; the counts as decimal texts, exact
// above the range of a JSON number.
struct ManagedJavaSetupProgress
    : serde::Sum<ManagedJavaSetupProgressKind, serde::Unit, std::tuple<std::string, std::string>,
                 std::tuple<std::string, std::string>, serde::Unit> {
    using Sum::Sum;
    static ManagedJavaSetupProgress from(const Step& step);
};

// The vendor's packages by system and architecture.
rt::Task<Result<ManagedJavaOsMap>> get_managed_versions(ManagerRef<JavaManager> self, ManagedJavaVendor vendor);
// Sets up the package; the `Java` row's id.
rt::Task<Result<std::string>> setup_managed_java(ManagerRef<JavaManager> self, ManagedJavaSetup setup);
// The latest progress of any setup.
rt::Task<ManagedJavaSetupProgress> get_managed_setup_progress(ManagerRef<JavaManager> self);

}  // namespace tarnel::java
