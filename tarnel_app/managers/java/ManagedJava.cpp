#include "tarnel_app/managers/java/ManagedJava.hpp"

namespace tarnel::java {

ManagedJavaSetupProgress ManagedJavaSetupProgress::from(const Step& step) {
    using K = ManagedJavaSetupProgressKind;
    const auto counts = std::tuple<std::string, std::string>(std::to_string(step.done), std::to_string(step.total));
    switch (step.kind) {
        case Step::Kind::Idle: return ManagedJavaSetupProgress{serde::kind<K::Idle>};
        case Step::Kind::Downloading: return ManagedJavaSetupProgress{serde::kind<K::Downloading>, counts};
        case Step::Kind::Extracting: return ManagedJavaSetupProgress{serde::kind<K::Extracting>, counts};
        case Step::Kind::Done: return ManagedJavaSetupProgress{serde::kind<K::Done>};
    }
    return ManagedJavaSetupProgress{serde::kind<K::Idle>};
}

rt::Task<Result<ManagedJavaOsMap>> get_managed_versions(ManagerRef<JavaManager> self, ManagedJavaVendor vendor) {
    co_return co_await self->managed_service().get_versions_for_vendor(vendor);
}

rt::Task<Result<std::string>> setup_managed_java(ManagerRef<JavaManager> self, ManagedJavaSetup setup) {
    auto& service = self->managed_service();
    co_return co_await service.setup_managed(setup.os, setup.arch, setup.vendor, std::move(setup.id), self.app,
                                             std::nullopt);
}

rt::Task<ManagedJavaSetupProgress> get_managed_setup_progress(ManagerRef<JavaManager> self) {
    co_return ManagedJavaSetupProgress::from(co_await self->managed_service().setup_progress());
}

}  // namespace tarnel::java
