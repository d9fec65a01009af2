#pragma once
// The managed Java service over its one provider, Azul: the catalogue, the
// setup of a package chosen by id, and the latest setup progress that the UI reads.

#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/managers/java/ManagedJavaService.hpp"
#include "tarnel_app/managers/java/managed/AzulZulu.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"

namespace tarnel::java::managed {

class ManagedService final : public ManagedJavaService {
public:
    // `azul_api_base`: the address of Azul's package metadata service, asked
    // through `client`.
    ManagedService(std::string azul_api_base, net::HttpClient client);

    rt::Task<Result<ManagedJavaOsMap>> get_versions_for_vendor(ManagedJavaVendor vendor) override;
    // Runs in the caller's task, after any setup already running; a forwarder copies each progress value (at most
    // about ten a second, always the last one) into the service's progress,
    // onto `progress` and into an invalidation of java.getSetupManagedJavaProgress.
    rt::Task<Result<std::string>> setup_managed(domain::java::JavaOs os, domain::java::JavaArch arch,
                                                ManagedJavaVendor vendor, std::string id, AppHandle app,
                                                std::optional<StepSender> progress) override;
    rt::Task<Step> setup_progress() override;

    const AzulZulu& provider() const { return azul_; }

    struct Progress {
        rt::AsyncMutex mutex;
        Step value = Step::Idle;
    };

private:
    AzulZulu azul_;
    std::shared_ptr<Progress> progress_;
    // Setups run one at a time: two of one package share its archive and folder.
    rt::AsyncMutex setup_lock_;
};

}  // namespace tarnel::java::managed
