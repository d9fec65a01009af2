#include "tarnel_app/managers/java/ManagedJavaService.hpp"

namespace tarnel::java {

std::string Step::debug() const {
    switch (kind) {
        case Kind::Idle: return "Idle";
        case Kind::Downloading: return "Downloading(" + std::to_string(done) + ", " + std::to_string(total) + ")";
        case Kind::Extracting: return "Extracting(" + std::to_string(done) + ", " + std::to_string(total) + ")";
        case Kind::Done: return "Done";
    }
    return "Idle";
}

namespace {

class UnavailableManagedJavaService final : public ManagedJavaService {
public:
    rt::Task<Result<ManagedJavaOsMap>> get_versions_for_vendor(ManagedJavaVendor) override {
        co_return Error::msg("Managed Java downloads are not available in this build");
    }
    rt::Task<Result<std::string>> setup_managed(domain::java::JavaOs, domain::java::JavaArch, ManagedJavaVendor,
                                                std::string, AppHandle, std::optional<StepSender>) override {
        co_return Error::msg("Managed Java downloads are not available in this build");
    }
};

}  // namespace

std::shared_ptr<ManagedJavaService> unavailable_managed_java_service() {
    return std::make_shared<UnavailableManagedJavaService>();
}

}  // namespace tarnel::java
