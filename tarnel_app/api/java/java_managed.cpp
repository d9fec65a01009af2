/*
 * Translates between the managed Java service's types and their wire forms, and runs three
 * procedures on top of that. Enum arguments go through from_wire and vendor_of before the service
 * is called, and catalogue and progress come back through a to_wire overload. The system and
 * architecture mappings are written once per direction, so a new value needs a case in both.
 */
#include "tarnel_app/api/java/java_managed.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"

namespace tarnel::api::java {
namespace {

namespace dj = domain::java;
using tarnel::java::Step;

FEManagedJavaOs os_to_wire(dj::JavaOs os) {
    switch (os) {
        case dj::JavaOs::Windows: return FEManagedJavaOs::Windows;
        case dj::JavaOs::Linux: return FEManagedJavaOs::Linux;
        case dj::JavaOs::MacOs: return FEManagedJavaOs::MacOs;
    }
    // Reached just for a value outside the named enumerators, such as one made by a cast. As the
    // switch has no default case, compilers can warn about an enumerator left without one.
    return FEManagedJavaOs::Linux;
}

FEManagedJavaArch arch_to_wire(dj::JavaArch arch) {
    switch (arch) {
        case dj::JavaArch::X86_64: return FEManagedJavaArch::X64;
        case dj::JavaArch::X86_32: return FEManagedJavaArch::X86;
        case dj::JavaArch::Arm32: return FEManagedJavaArch::Arm32;
        case dj::JavaArch::Arm64: return FEManagedJavaArch::Arm64;
    }
    return FEManagedJavaArch::X64;
}

// Ignores its argument, which holds while Azul is the one FEVendor; a second vendor needs a real
// mapping here, or it would be served as Azul.
constexpr tarnel::java::ManagedJavaVendor vendor_of(FEVendor) { return tarnel::java::ManagedJavaVendor::Azul; }

}  // namespace

FEManagedJavaVersion to_wire(const tarnel::java::ManagedJavaVersion& v) {
    // Filled by position, and all four members are strings, so a changed order would still compile
    // and swap the texts.
    return {v.id, v.name, v.download_url, v.java_version.to_string()};
}

FEManagedJavaSetupProgress to_wire(const Step& step) {
    using K = FEManagedJavaSetupProgressKind;
    // Idle and Done leave these unused. The kind is named explicitly because Downloading and
    // Extracting share one payload type; extracting at 5 of 10 becomes {"extracting": ["5",
    // "10"]}.
    const auto counts = std::tuple<std::string, std::string>(std::to_string(step.done), std::to_string(step.total));
    switch (step.kind) {
        case Step::Kind::Idle: return FEManagedJavaSetupProgress{serde::kind<K::Idle>};
        case Step::Kind::Downloading: return FEManagedJavaSetupProgress{serde::kind<K::Downloading>, counts};
        case Step::Kind::Extracting: return FEManagedJavaSetupProgress{serde::kind<K::Extracting>, counts};
        case Step::Kind::Done: return FEManagedJavaSetupProgress{serde::kind<K::Done>};
    }
    return FEManagedJavaSetupProgress{serde::kind<K::Idle>};
}

FEManagedJavaOsMap to_wire(const tarnel::java::ManagedJavaOsMap& map) {
    FEManagedJavaOsMap out;
    for (const auto& [os, arches] : map) {
        // operator[] creates the entry, so a system without architectures still appears, with an
        // empty map. The reference stays valid while entries are added, because std::map does not
        // move its nodes.
        auto& wire_arches = out.map[os_to_wire(os)].map;
        for (const auto& [arch, versions] : arches) {
            auto& list = wire_arches[arch_to_wire(arch)];
            list.reserve(versions.size());
            for (const auto& v : versions) list.push_back(to_wire(v));
        }
    }
    return out;
}

dj::JavaOs from_wire(FEManagedJavaOs os) {
    switch (os) {
        case FEManagedJavaOs::Windows: return dj::JavaOs::Windows;
        case FEManagedJavaOs::Linux: return dj::JavaOs::Linux;
        case FEManagedJavaOs::MacOs: return dj::JavaOs::MacOs;
    }
    return dj::JavaOs::Linux;
}

dj::JavaArch from_wire(FEManagedJavaArch arch) {
    switch (arch) {
        case FEManagedJavaArch::X64: return dj::JavaArch::X86_64;
        case FEManagedJavaArch::X86: return dj::JavaArch::X86_32;
        case FEManagedJavaArch::Arm32: return dj::JavaArch::Arm32;
        case FEManagedJavaArch::Arm64: return dj::JavaArch::Arm64;
    }
    return dj::JavaArch::X86_64;
}

rt::Task<Result<FEManagedJavaOsMap>> get_managed_versions_by_vendor(AppHandle app, FEVendor vendor) {
    auto& service = app->java_manager(app)->managed_service();
    CO_TRY(auto catalogue, co_await service.get_versions_for_vendor(vendor_of(vendor)));
    co_return to_wire(catalogue);
}

rt::Task<Result<std::string>> setup_managed_java(AppHandle app, FEManagedJavaSetupArgs args) {
    auto& service = app->java_manager(app)->managed_service();
    co_return co_await service.setup_managed(from_wire(args.os), from_wire(args.arch), vendor_of(args.vendor),
                                             std::move(args.id), app, std::nullopt);
}

rt::Task<Result<FEManagedJavaSetupProgress>> get_setup_managed_java_progress(AppHandle app) {
    auto& service = app->java_manager(app)->managed_service();
    co_return to_wire(co_await service.setup_progress());
}

}  // namespace tarnel::api::java
